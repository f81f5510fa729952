// The thread that frees large line stores let go, one after another, in the
// order given; one for the process, owned by ProcessThreads
// (process_threads.h). Dispose and ReadyToDispose (line_store.h) use it.
//
// Invariants:
// - Take runs on any thread; the freeing thread only takes stores out of the
//   queue and destroys them. `mutex_` guards the queue, `last_taken_`,
//   `stop_`, `started_` and `thread_`.
// - The thread is made on first use and joined by the destructor, after it
//   has freed everything still queued, so nothing is left half-freed.
// - What a queued store holds stays the store's alone: nothing else refers to
//   it once it was handed over.
// - After fork the child has no freeing thread and the lock may have been
//   held by a thread it does not have: ForgetInChild, run by the child alone
//   before anything else in it, starts it afresh. The stores still queued are
//   the child's own copies; a thread of its own frees them once it lets go
//   of another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "line_store.h"

namespace reader {

class Disposer {
 public:
  Disposer() = default;
  // Frees what is still queued, then joins the thread.
  ~Disposer();
  Disposer(const Disposer&) = delete;
  Disposer& operator=(const Disposer&) = delete;

  // Starts the thread, if it is not running yet; false when it cannot be.
  bool Start() noexcept;
  void Take(LineStore store) noexcept;
  void ForgetInChild() noexcept;

 private:
  bool StartLocked() noexcept;
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<LineStore> queue_;
  std::chrono::steady_clock::time_point last_taken_;
  bool started_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The process's one disposer, kept by ProcessThreads (process_threads.h).
Disposer& ProcessStoreDisposer() noexcept;

}  // namespace reader
