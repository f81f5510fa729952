// The owner of the process's threads on Linux (process_threads.h):
// pthread_atfork.
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>

#include "change_watches.h"
#include "disposer.h"
#include "lease_watcher.h"
#include "process_threads.h"

namespace reader {

// Made in this order and ended in the reverse one: a store the disposer
// frees may be a mapped file, which tells the lease watcher it goes.
struct ProcessThreads::Parts {
  ChangeWatches watches;
  Watcher watcher;
  Disposer disposer;
};

namespace {

// The owner and its parts live in storage of their own, never freed and
// never destroyed by the process's exit: making them allocates nothing, so
// it cannot fail, and only End ends them.
alignas(ProcessThreads::Parts) unsigned char parts_storage[sizeof(ProcessThreads::Parts)];
alignas(ProcessThreads) unsigned char owner_storage[sizeof(ProcessThreads)];

std::atomic<ProcessThreads*> current{nullptr};
// Held while the owner is made or ended.
std::mutex making;

}  // namespace

ProcessThreads::ProcessThreads() : parts_(new (parts_storage) Parts) {}

ProcessThreads::~ProcessThreads() { parts_->~Parts(); }

ProcessThreads& ProcessThreads::Get() {
  if (ProcessThreads* owner = current.load(std::memory_order_acquire)) return *owner;
  const std::lock_guard lock(making);
  if (ProcessThreads* owner = current.load(std::memory_order_acquire)) return *owner;
  static const bool fork_handler = [] {
    // In the child, one thread runs the handler before anything else, so the
    // plain load of `current` sees what the forking thread saw.
    return pthread_atfork(nullptr, nullptr, [] {
             new (&making) std::mutex;
             if (ProcessThreads* owner = current.load(std::memory_order_relaxed)) {
               owner->ForgetInChild();
             }
           }) == 0;
  }();
  (void)fork_handler;
  auto* owner = new (owner_storage) ProcessThreads;
  current.store(owner, std::memory_order_release);
  return *owner;
}

void ProcessThreads::End() noexcept {
  const std::lock_guard lock(making);
  ProcessThreads* owner = current.load(std::memory_order_acquire);
  if (owner == nullptr) return;
  // Still current while its parts end: a mapped store the disposer frees
  // reaches the watcher through Get.
  owner->~ProcessThreads();
  current.store(nullptr, std::memory_order_release);
}

void ProcessThreads::ForgetInChild() noexcept {
  parts_->watches.ForgetInChild();
  parts_->watcher.ForgetInChild();
  parts_->disposer.ForgetInChild();
}

Watcher& ProcessThreads::LeaseWatcher() noexcept { return parts_->watcher; }
Disposer& ProcessThreads::StoreDisposer() noexcept { return parts_->disposer; }
ChangeWatches& ProcessThreads::FileWatches() noexcept { return parts_->watches; }

Watcher& ProcessLeaseWatcher() noexcept { return ProcessThreads::Get().LeaseWatcher(); }
Disposer& ProcessStoreDisposer() noexcept { return ProcessThreads::Get().StoreDisposer(); }
ChangeWatches& ProcessFileWatches() noexcept { return ProcessThreads::Get().FileWatches(); }

}  // namespace reader
