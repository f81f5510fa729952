// Read leases, and files shown straight from the page cache while one is held.
//
// A read lease keeps writers out of a file: while it is held, a writer's open
// (or a truncation) waits until the lease is given back, at most the kernel's
// lease-break time (/proc/sys/fs/lease-break-time). The kernel tells the
// holder of a waiting writer with a signal. Here that signal goes to one
// thread of the program's own, which blocks it and reads it through a
// descriptor, so no other thread and no child process ever sees it and
// SIGIO keeps its default.
//
// A leased file can then be mapped instead of copied: MappedText maps it
// read-only, with zero bytes behind its last byte, and keeps the lease for
// as long as it lives. When a writer arrives, the watching thread copies the
// mapped content into memory of the program's own and puts that copy in
// place of the mapping at the same address, in one step, before it gives the
// lease back: readers of the text never see it change or go away, and the
// writer waits only for the copy. When the copy cannot get the memory, zero
// pages take the mapping's place (the text reads as NUL bytes), the handler
// set with SetContentLostHandler is told, and then the lease is given back
// all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace reader {

namespace lease {

// Takes a read lease on the open regular file `fd`, with its breaks heard by
// the watching thread. 0 when granted; EAGAIN when somebody has the file open
// for writing; another error number when no lease can be had (not the file's
// owner, a file system without leases), and then the file is simply not
// leased.
int Take(int fd) noexcept;
// Gives back a lease taken with Take, and forgets `fd`. Call it before
// closing `fd`; it does nothing for a descriptor without a lease.
void Release(int fd) noexcept;
// Whether the lease Take gave is still held and no writer is waiting for it.
bool Held(int fd) noexcept;

}  // namespace lease

class MappedText {
 public:
  // The least count of zero bytes that follow the file's bytes: the text
  // ends as a text read into memory does.
  static constexpr std::size_t kZerosBehind = 64;

  // Maps the `size` bytes of `fd`, on which lease::Take succeeded. The
  // mapping keeps a descriptor of its own, so `fd` may be closed (after
  // lease::Release) while the mapping keeps the lease. Null, with `error`
  // set, when the file cannot be mapped (the caller then reads it); also
  // when a writer is already waiting for the lease, and when the memory a
  // copy of the file would take cannot be had now.
  static std::unique_ptr<MappedText> Map(int fd, std::uint64_t size, int& error);

  // Unmaps and gives the lease back (if a writer has not had it already).
  ~MappedText();
  MappedText(const MappedText&) = delete;
  MappedText& operator=(const MappedText&) = delete;

  // The file's bytes, followed by at least kZerosBehind zero bytes up to
  // Bytes().
  char* Data() const noexcept;
  std::size_t Size() const noexcept;
  std::size_t Bytes() const noexcept;
  // Whether zero pages had to take the place of the file's content.
  bool ContentLost() const noexcept;
  // Whether the content is still the file's pages under the lease (false
  // once a writer came and the content was copied or lost).
  bool Leased() const noexcept;

  struct Entry;

 private:
  explicit MappedText(std::unique_ptr<Entry> entry) noexcept;
  std::unique_ptr<Entry> entry_;
};

// Called on the watching thread, without any lock of its own held, each time
// a mapped file's content was lost for want of memory, before the writer that
// came is let in (so it should be quick). An empty function
// removes it; once SetContentLostHandler returns, the old handler is no
// longer running and is never called again.
void SetContentLostHandler(std::function<void()> handler);

}  // namespace reader
