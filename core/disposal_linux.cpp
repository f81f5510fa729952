// Freeing large line stores on a thread of its own: std::thread and
// pthread_atfork. Declared in line_store.h.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "line_store.h"
#include "mapped_text.h"

namespace reader {
namespace {

// Stores holding less than this are freed where they are let go: handing
// them to another thread would cost more than freeing them.
constexpr std::size_t kDisposeAwayFrom = std::size_t{64} << 20;
// How long a store let go waits before it is freed.
constexpr std::chrono::milliseconds kGrace{100};

// The thread that frees the large stores let go, one after another, in the
// order given.
//
// Threads: Take runs on any thread; the freeing thread only takes stores out
// of the queue and destroys them. mutex_ guards the queue, `last_taken_`,
// `stop_`, `started_` and `thread_`. The thread is made on first use and joined when the process
// ends, after it has freed everything still queued, so nothing is left
// half-freed. What a queued store holds stays the store's alone: nothing
// else refers to it once it was handed over.
class Disposer {
 public:
  static Disposer& Get() {
    static Disposer disposer;
    return disposer;
  }

  // Starts the thread, if it is not running yet; false when it cannot be.
  bool Start() noexcept {
    const std::lock_guard lock(mutex_);
    return StartLocked();
  }

  void Take(LineStore store) noexcept {
    {
      std::unique_lock lock(mutex_);
      try {
        if (!StartLocked()) throw std::bad_alloc();
        queue_.push_back(std::move(store));
        last_taken_ = std::chrono::steady_clock::now();
      } catch (const std::exception&) {
        // No thread or no room in the queue: the store is freed here.
        lock.unlock();
        LineStore here = std::move(store);
        return;
      }
    }
    wake_.notify_one();
  }

  ~Disposer() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Disposer() {
    // A mapped store's destruction asks the lease watcher about its file; the
    // watcher is made first so that it outlives this (statics end in the
    // reverse order of their making).
    (void)lease::Held(-1);
    pthread_atfork(nullptr, nullptr, [] { Get().ForgetInChild(); });
  }

  // A child made by fork has no freeing thread, and the lock may have been
  // held by a thread it does not have. The stores still queued are its own
  // copies: a thread of its own frees them once it lets go of another.
  void ForgetInChild() noexcept {
    new (&mutex_) std::mutex;
    new (&wake_) std::condition_variable;
    // The handle names the parent's thread; it is dropped, not joined.
    new (&thread_) std::thread;
    started_ = false;
    stop_ = false;
  }

  // With mutex_ held.
  bool StartLocked() noexcept {
    if (started_) return true;
    try {
      thread_ = std::thread([this] { Run(); });
      started_ = true;
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // Unmapping a large block interrupts every processor that runs a
      // thread of the program (to clear the block from its TLB): the freeing
      // waits until the load that let the store go has ended and its lines
      // have been painted. The process's end does not wait.
      wake_.wait_until(lock, last_taken_ + kGrace, [this] { return stop_; });
      if (queue_.empty()) return;
      LineStore store = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      store = LineStore();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<LineStore> queue_;
  std::chrono::steady_clock::time_point last_taken_;
  bool started_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

void Dispose(LineStore store) noexcept {
  if (store.TextBytes() + store.StartBytes() < kDisposeAwayFrom) return;
  Disposer::Get().Take(std::move(store));
}

void ReadyToDispose(const LineStore& store) noexcept {
  if (store.TextBytes() + store.StartBytes() < kDisposeAwayFrom) return;
  (void)Disposer::Get().Start();
}

}  // namespace reader
