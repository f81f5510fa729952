// Memory that shows a file's pages, kept from ending the process.
//
// A read of a mapped page whose file was cut under it (after the lease-break
// time, or by a writer that never asked), or whose disk fails, raises SIGBUS
// on the thread that reads it, whichever that is: the painting thread, a
// split thread, a search thread. A range given to Add is guarded: such a
// fault in it puts zero pages over the whole range, sets the range's lost
// mark, wakes whoever asked to be woken, and lets the read go on, now
// reading zeros. A SIGBUS anywhere else goes to the handler that was there
// before (a sanitizer's, say), or takes the default action.
#pragma once

#include <atomic>
#include <cstddef>

namespace reader::fault_guard {

// The most ranges guarded at once.
inline constexpr int kSlots = 64;

// Guards [begin, begin + bytes), a private, read-only mapping of the caller's
// (the handler may replace it with zero pages at any moment). The slot, or -1
// when all are taken or the handler cannot be installed: the caller must then
// not show the file from its pages. Any thread.
int Add(void* begin, std::size_t bytes) noexcept;
// Stops guarding. Once it returns no handler works on the range any more, so
// the caller may unmap it. Any thread; waits only for a handler that is
// putting zeros over this very range (one mmap call).
void Remove(int slot) noexcept;
// The range's lost mark: set (release) once zero pages took the range's
// place, by the handler or by MarkLost. Cleared by Add.
const std::atomic<bool>& LostMark(int slot) noexcept;
// Sets the mark: the owner put zeros there itself.
void MarkLost(int slot) noexcept;
// An eventfd that the handler adds 1 to after it put zeros over a range; -1
// for none. Set by the thread that reports losses.
void SetWakeDescriptor(int fd) noexcept;

}  // namespace reader::fault_guard
