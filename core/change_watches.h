// Watches on open files for writes, truncation, writers closing them and
// changes of their attributes, all on one inotify instance kept for the
// whole process and owned by ProcessThreads (process_threads.h). Destroying
// an instance that ever had a watch makes the kernel wait for a grace period
// (10-20 ms), which a load must not pay; removing a watch from an instance
// that stays open costs microseconds. The process's exit still waits for that
// grace period (some milliseconds), so only files read without a lease are
// watched.
//
// Invariants:
// - Add, Changed and Remove may be called from any thread; `mutex_` guards
//   the instance, the table of watches and the reading of its events.
// - The kernel gives one watch descriptor for every watch of the same file,
//   so two opens of one file share it: each watch counts its users, and each
//   open remembers how many changes its watch had seen when it was added.
//   Events are read only under the lock, and each one raises the change
//   count of its watch, so every open learns of every change after it began
//   watching, whichever thread read the event.
// - A child made by fork shares the parent's instance, and the lock may have
//   been held by a thread it does not have: ForgetInChild, run by the child
//   alone before anything else in it, starts it afresh with an instance of
//   its own, made when it first watches a file. Closing its copy of the
//   parent's descriptor leaves the parent's instance as it is.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace reader {

class ChangeWatches {
 public:
  // What an open keeps of its watch; `watch` is -1 when there is none.
  struct Ticket {
    int watch = -1;
    std::uint64_t changes = 0;
  };

  ChangeWatches() = default;
  // Closes the instance.
  ~ChangeWatches();
  ChangeWatches(const ChangeWatches&) = delete;
  ChangeWatches& operator=(const ChangeWatches&) = delete;

  // Starts watching the open file `fd`. A ticket without a watch when the
  // system gives none (no /proc to name the open file by, no watches left,
  // or no memory for the table).
  Ticket Add(int fd) noexcept;
  // Whether the watched file changed since its ticket was given.
  bool Changed(const Ticket& ticket) noexcept;
  // Ends the watch of a ticket; the kernel's watch goes with its last user.
  void Remove(const Ticket& ticket) noexcept;
  void ForgetInChild() noexcept;

 private:
  struct Watch {
    int users = 0;
    std::uint64_t changes = 0;
    bool ignored = false;  // the kernel removed it on its own
  };

  void ReadEvents() noexcept;

  std::mutex mutex_;
  int instance_ = -1;
  std::unordered_map<int, Watch> watches_;
};

// The process's one set of watches, kept by ProcessThreads (process_threads.h).
ChangeWatches& ProcessFileWatches() noexcept;

}  // namespace reader
