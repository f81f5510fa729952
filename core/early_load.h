// A file read before the window that shows it exists.
//
// `Reader FILE` starts reading FILE at the very start of the process, on a
// thread of its own, while the toolkit starts and the window is made; the
// read-file command that runs for FILE once the window is shown takes what
// that read got instead of reading the file itself. For the user it is the
// command's own load: the same store of lines, the same errors (raised by the
// command, in the list's words), the same lease: a leased file is watched by
// the lease's thread from the moment the read takes the lease, so a writer
// who comes before the command runs is let in after a copy, as for a file on
// the screen (mapped_text.h).
//
// Threads: Start, HandOver, Pending, WhenEnded and Drop run on one thread
// (the program's main thread). The reading thread alone writes the outcome;
// the outcome is read only after the reading thread was joined. The function
// given to WhenEnded runs on the reading thread, under the read's lock, which
// WhenEnded also takes: once WhenEnded returns, a function it replaced never
// runs again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "file_services.h"
#include "line_list.h"

namespace reader::early_load {

// Starts reading the file at `native_path`, in the form the read-file command
// will give it to LineList::LoadFromFile, with `files`, which must outlive
// the read. One read at a time: while one was started and not taken or
// dropped, Start does nothing. When no thread can be started nothing is read
// now, and the command reads the file itself.
void Start(std::string native_path, FileServices& files);

// The read-file command's hand-over. When a read of exactly `native_path` was
// started and not yet taken, waits for it to end, and then ends as
// LoadFromFile(list, native_path) would have: the list takes its lines (in
// one update bracket), or the read's error is raised, in the list's words,
// after the list's update bracket opened and closed if the file was opened.
// Returns false, reading nothing, when there is no such read; a read of
// another file is dropped then. Either way the read is used once.
bool HandOver(LineList& list, std::string_view native_path);

// Whether a read was started and not yet taken, and has ended (the thread
// may still be finishing). Any thread.
bool Ended() noexcept;

// Whether a read was started and not yet taken (or dropped).
bool Pending() noexcept;

// Has `ended` called once the read now pending has ended: from the reading
// thread as it ends, or at once, here, when it has ended already. So the
// window can run the read-file command then, instead of waiting for the read
// on its own thread. An empty function takes back the one given before. Does
// nothing when no read is pending.
void WhenEnded(std::function<void()> ended);

// Waits for a read nobody took and lets go of what it got. For the end of
// the process: nothing of the read outlives it.
void Drop() noexcept;

}  // namespace reader::early_load
