// The one owner of the threads and kernel objects the core keeps for the
// whole process: the lease watcher's thread, the thread that frees large line
// stores, and the inotify instance that watches unleased files.
//
// The program makes the owner at the top of main's block (ProcessThreadsScope)
// and ends it there, after everything that used it has gone: nothing of it is
// left to static destruction, so no order of it matters. Code run without such
// a scope (the tests, the benchmarks) makes the owner on first use instead,
// and the process's exit leaves it as it is.
//
// Invariants:
// - The owner is made once, on first use, under a lock; afterwards it is read
//   through one atomic pointer (acquire), from any thread.
// - End runs when no other thread of the program uses the services any more
//   (at the end of main's block). It frees the stores still queued, stops and
//   joins both threads and closes the inotify instance, in that order: a
//   store being freed may be a mapped file that the lease watcher knows. A
//   service used after End makes a new owner.
// - A child made by fork has none of its parent's threads, and the owner's
//   locks may have been held by threads it does not have: the fork handler
//   (pthread_atfork, child side) has each part start afresh before anything
//   else runs in the child. The leases and mappings it inherited stay the
//   parent's to watch.
#pragma once

namespace reader {

class ChangeWatches;
class Disposer;
class Watcher;

class ProcessThreads {
 public:
  // The owner, made on first use.
  static ProcessThreads& Get();
  // Ends the owner, if there is one (see the top).
  static void End() noexcept;

  Watcher& LeaseWatcher() noexcept;
  Disposer& StoreDisposer() noexcept;
  ChangeWatches& FileWatches() noexcept;

  ProcessThreads(const ProcessThreads&) = delete;
  ProcessThreads& operator=(const ProcessThreads&) = delete;

  // The parts, defined with the owner's making.
  struct Parts;

 private:
  ProcessThreads();
  ~ProcessThreads();
  void ForgetInChild() noexcept;

  Parts* parts_;
};

// Stands first in main's block: makes the owner, and ends it as the block ends.
class ProcessThreadsScope {
 public:
  ProcessThreadsScope() { (void)ProcessThreads::Get(); }
  ~ProcessThreadsScope() { ProcessThreads::End(); }
  ProcessThreadsScope(const ProcessThreadsScope&) = delete;
  ProcessThreadsScope& operator=(const ProcessThreadsScope&) = delete;
};

}  // namespace reader
