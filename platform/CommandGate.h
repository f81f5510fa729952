// The one gate every command of the window passes through: its buttons, the
// list's menu and shortcuts, a file dropped on it, a file named on the command
// line. A search's workers read the line store without a lock, and a box runs
// its own event loop; so while a box of the program is open (shown, or still
// hidden in its first moments, as a repeated find is) or a search runs, no
// command may start: none replaces the store, none opens a second box.
//
// User-interface thread only.
#pragma once

namespace reader::platform {

// Whether a command may run now.
bool CommandsOpen() noexcept;

}  // namespace reader::platform
