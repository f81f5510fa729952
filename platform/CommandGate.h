// The one gate every command of the window passes through: its buttons, the
// list's menu and shortcuts, a file dropped on it, a file named on the command
// line, the end of the session's work. A search's workers read the line
// store without a lock, and a box runs its own event loop; so while a box of
// the program is open (shown, or still hidden in its first moments, as a
// repeated find is) or a search runs, no command may start: none replaces
// the store, none opens a second box. A command asked for meanwhile is
// refused, as a click on a window under a box is.
//
// Three things hold the rule, each alone enough for what it covers:
// - every command checks CommandsOpen() first and does nothing when closed;
// - while a box is open its scope (ModalScope) refuses the window's input,
//   its shortcuts included, so no command of the window starts at all;
// - while a search runs it holds the lines (LineList::ReadHold), and the list
//   refuses any change of them with an error.
//
// User-interface thread only.
#pragma once

namespace reader::platform {

// Whether a command may run now: no box of the program is open and no search
// runs.
bool CommandsOpen() noexcept;

}  // namespace reader::platform
