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
// as long as it lives. When a writer arrives, the watching thread reads the
// file again through the mapping's own descriptor (never from the mapped
// pages, which a cut file no longer backs) into memory of the program's own
// and puts that copy in place of the mapping at the same address, in one
// step, before it gives the lease back: readers of the text never see it
// change or go away, and the writer waits only for the copy.
//
// The content is lost when no copy of the file as it was shown can be had:
// the memory for it cannot be got, the file is shorter than it was, or the
// lease was already gone (the program could not answer in the lease-break
// time: stopped, swapping) and the file changed. A read of a mapped page that
// the file no longer backs is caught as well (fault_guard.h). Then zero pages
// take the mapping's place (the text reads as NUL bytes), the handler set
// with SetContentLostHandler is told once, and then the lease is given back
// all the same.
//
// Threads: the watching thread alone copies, puts zeros, tells the handler
// and gives back the leases of mappings. Every other call runs on the
// caller's thread and holds the watcher's lock only for a few quick system
// calls (fcntl), never for a copy: a mapping that goes while its copy is made
// is freed by the watching thread afterwards.
//
// Signals: the lease's break signal is one kind of three this program takes,
// and each comes in the only way that suits it. The break signal is directed
// at one thread by the kernel and is read there from a signalfd while only
// that thread blocks it. SIGBUS is raised on the thread that read a lost
// page, and must be answered by a handler on that thread before the read can
// go on (fault_guard.h). The session's SIGTERM and SIGHUP are sent to the
// process: read through a signalfd they would have to be blocked on every
// thread, and a blocked mask passes on to every program started from here,
// so a handler writes them into a pipe the user-interface loop reads
// (platform/SessionEnd). Each handler only records, and each signal is read
// as an event by the thread that acts on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "mapping_hooks.h"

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

struct LeaseEntry;

class MappedText {
 public:
  // The least count of zero bytes that follow the file's bytes: the text
  // ends as a text read into memory does.
  static constexpr std::size_t kZerosBehind = 64;

  // Whether a file open as `fd` may be shown from the page cache: it lies on
  // a local disk file system or in memory (tmpfs), where the page cache holds
  // the file's truth (not a network or FUSE file system, not an overlay),
  // and the lease-break time leaves a copy ample time (at least
  // kLeaseBreakAtLeast seconds).
  static constexpr int kLeaseBreakAtLeast = 10;
  static bool Suits(int fd) noexcept;

  // Maps the `size` bytes of `fd`, on which lease::Take succeeded. The
  // mapping keeps a descriptor of its own, so `fd` may be closed (after
  // lease::Release) while the mapping keeps the lease. Null, with `error`
  // set, when the file cannot be mapped (the caller then reads it); also
  // when it does not suit (Suits), when a writer is already waiting for the
  // lease, and when the address space or memory that the mapping and a copy
  // of the file would take cannot be had now.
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
  // Whether zero pages took the place of the file's content. Any thread,
  // without a lock (one atomic load).
  bool ContentLost() const noexcept;
  // Whether the content is still the file's pages under the lease (false
  // once a writer came and the content was copied or lost).
  bool Leased() const noexcept;

  // What the lease watcher knows of the mapping (lease_watcher.h).
  using Entry = LeaseEntry;

 private:
  explicit MappedText(std::unique_ptr<Entry> entry) noexcept;
  std::unique_ptr<Entry> entry_;
};

// Called on the watching thread, without the watcher's lock held, once for
// each mapped file whose content was lost, before the writer that came (if
// one waits) is let in: so it should be quick. An empty function removes it;
// once SetContentLostHandler returns, the old handler is no longer running
// and is never called again (it waits for a call in progress).
void SetContentLostHandler(std::function<void()> handler);

}  // namespace reader
