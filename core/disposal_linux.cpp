// Freeing large line stores on a thread of its own (disposer.h): std::thread.
// Dispose and ReadyToDispose are declared in line_store.h.
#include <exception>
#include <new>

#include "disposer.h"
#include "line_store.h"

namespace reader {
namespace {

// Stores holding less than this are freed where they are let go: handing
// them to another thread would cost more than freeing them.
constexpr std::size_t kDisposeAwayFrom = std::size_t{64} << 20;
// How long a store let go waits before it is freed.
constexpr std::chrono::milliseconds kGrace{100};

}  // namespace

bool Disposer::Start() noexcept {
  const std::lock_guard lock(mutex_);
  return StartLocked();
}

void Disposer::Take(LineStore store) noexcept {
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

Disposer::~Disposer() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Disposer::ForgetInChild() noexcept {
  new (&mutex_) std::mutex;
  new (&wake_) std::condition_variable;
  // The handle names the parent's thread; it is dropped, not joined.
  new (&thread_) std::thread;
  started_ = false;
  stop_ = false;
}

// With mutex_ held.
bool Disposer::StartLocked() noexcept {
  if (started_) return true;
  try {
    thread_ = std::thread([this] { Run(); });
    started_ = true;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void Disposer::Run() {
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

void Dispose(LineStore store) noexcept {
  if (store.TextBytes() + store.StartBytes() < kDisposeAwayFrom) return;
  ProcessStoreDisposer().Take(std::move(store));
}

void ReadyToDispose(const LineStore& store) noexcept {
  if (store.TextBytes() + store.StartBytes() < kDisposeAwayFrom) return;
  (void)ProcessStoreDisposer().Start();
}

}  // namespace reader
