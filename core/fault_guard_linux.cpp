// The fault guard on Linux: one SIGBUS handler for the process (sigaction
// with SA_SIGINFO), mmap with MAP_FIXED, and an eventfd written from the
// handler.
//
// Invariants:
// - The table is fixed: kSlots slots, never moved or freed, so the handler
//   reads it without a lock. A slot's range is [begin, end); begin 0 means
//   free. Add and Remove run on ordinary threads, one at a time (mutex);
//   the handler runs on the faulting thread, any thread, at any moment, also
//   while Add or Remove runs.
// - The handler touches only atomics, mmap, write and sigaction, all safe in
//   a signal handler, and keeps errno.
// - A handler about to put zeros over a range has counted itself in the
//   slot's `busy` before it read the range (both sequentially consistent);
//   Remove clears the range, then waits until `busy` is 0. So once Remove
//   returns no handler maps over the range, and unmapping it cannot have a
//   late mmap(MAP_FIXED) land on memory that was given to somebody else.
// - The handler is installed with the first range and stays: taking it away
//   could race a fault being handed on from another thread. What it handed
//   on to (`previous`) is written once, before the handler is installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "fault_guard.h"

namespace reader::fault_guard {
namespace {

struct Slot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  // Handlers between reading the range and being done with it.
  std::atomic<int> busy{0};
  std::atomic<bool> lost{false};
};

Slot slots[kSlots];
std::atomic<int> wake_fd{-1};
// Guards `installed`, `previous` and which slots are taken (begin != 0).
std::mutex table_mutex;
bool installed = false;
struct sigaction previous {};

// Hands a fault that is not ours on, as if this handler were not there.
void PassOn(int signal, siginfo_t* info, void* context) {
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: a fault comes again when the read is retried, and a
  // signal sent by somebody is sent again; both then end the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  // Only a fault the kernel raised names an address.
  if (info != nullptr && info->si_code > 0) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
      slot.busy.fetch_add(1);
      const std::uintptr_t begin = slot.begin.load();
      const std::uintptr_t end = slot.end.load();
      if (begin == 0 || address < begin || address >= end) {
        slot.busy.fetch_sub(1);
        continue;
      }
      // The shared zero page costs no memory.
      const void* zeros = mmap(reinterpret_cast<void*>(begin), end - begin, PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
      if (zeros != MAP_FAILED) slot.lost.store(true, std::memory_order_release);
      slot.busy.fetch_sub(1);
      if (zeros == MAP_FAILED) break;  // no zeros to read: an ordinary fault
      if (const int fd = wake_fd.load(); fd >= 0) {
        const std::uint64_t one = 1;
        (void)!write(fd, &one, sizeof one);
      }
      errno = saved;
      return;
    }
  }
  errno = saved;
  PassOn(signal, info, context);
}

bool Install() {
  if (installed) return true;
  struct sigaction action {};
  action.sa_sigaction = &OnFault;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, nullptr, &previous) != 0) return false;
  if (sigaction(SIGBUS, &action, nullptr) != 0) return false;
  installed = true;
  return true;
}

}  // namespace

int Add(void* begin, std::size_t bytes) noexcept {
  const std::lock_guard lock(table_mutex);
  if (begin == nullptr || bytes == 0 || !Install()) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.begin.load() != 0) continue;
    slot.lost.store(false);
    slot.end.store(reinterpret_cast<std::uintptr_t>(begin) + bytes);
    slot.begin.store(reinterpret_cast<std::uintptr_t>(begin));
    return i;
  }
  return -1;
}

void Remove(int slot) noexcept {
  if (slot < 0 || slot >= kSlots) return;
  const std::lock_guard lock(table_mutex);
  Slot& s = slots[slot];
  s.begin.store(0);
  while (s.busy.load() != 0) {
    // A handler is putting zeros over the range, one system call.
  }
  s.end.store(0);
}

const std::atomic<bool>& LostMark(int slot) noexcept { return slots[slot].lost; }

void MarkLost(int slot) noexcept {
  if (slot >= 0 && slot < kSlots) slots[slot].lost.store(true, std::memory_order_release);
}

void SetWakeDescriptor(int fd) noexcept { wake_fd.store(fd); }

}  // namespace reader::fault_guard
