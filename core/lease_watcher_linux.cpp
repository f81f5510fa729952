// The lease watcher on Linux (lease_watcher.h): a thread of its own with a
// signalfd and two eventfds, fcntl (F_GETLEASE, F_SETLEASE), mmap, mremap,
// mprotect, fstat and pread.
//
// The break signal. The kernel signals a lease's break to the descriptor's
// owner with the signal set by F_SETSIG. Here that is a real-time signal
// which only the watching thread blocks, and the owner is that thread
// (F_OWNER_TID), so the signal stays pending there and the thread reads it
// from a signalfd. Taking the lease makes the whole process the owner again
// for a moment, before F_SETOWN_EX names the thread: a break in that moment
// goes to any thread, so the signal has a handler that does nothing (the
// default would end the process), and every held lease is asked about with
// F_GETLEASE after its owner was set, which shows a break whose signal went
// astray. A handled signal is reset to its default by exec and the other
// threads' masks are untouched, so child processes see nothing of it. SIGIO,
// which the kernel sends instead when the real-time queue is full, is blocked
// and read on that thread as well.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <future>
#include <new>
#include <string>

#include "fault_guard.h"
#include "io_linux.h"
#include "lease_watcher.h"
#include "memory.h"
#include "pieces.h"
#include "processors.h"

namespace reader {
namespace {

using Entry = LeaseEntry;

// Copies are read by this many bytes a piece, on all usable processors.
constexpr std::size_t kCopyPieceBytes = std::size_t{16} << 20;

// The break signal's handler, for a break that reaches another thread while
// a lease is being taken. Async-signal-safe: it does nothing.
void DoNothing(int) {}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the open file still has the size (and, with `times`, the times) it
// had when it was shown.
bool StillAsShown(const Entry& entry, bool times) {
  struct stat now {};
  if (fstat(entry.fd, &now) != 0 || now.st_size != entry.shown.st_size) return false;
  return !times ||
         (SameTime(now.st_mtim, entry.shown.st_mtim) && SameTime(now.st_ctim, entry.shown.st_ctim));
}

// Whether `fd` still has a lease: a writer waits for it to be given back
// (F_GETLEASE then says F_UNLCK too), as opposed to the kernel having taken
// it away once the lease-break time was over. The kernel lists a
// descriptor's locks and leases in its fdinfo.
bool LeaseStillThere(int fd) {
  std::string text;
  return io::ReadSmallFile("/proc/self/fdinfo/" + std::to_string(fd), text) &&
         text.find("LEASE") != std::string::npos;
}

// Zero pages over the whole mapping, file pages and tail alike: the shared
// zero page costs no memory.
void PutZeros(const Entry& entry) {
  (void)mmap(entry.base, entry.bytes, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
  fault_guard::MarkLost(entry.slot);
}

}  // namespace

void Watcher::Free(Entry* entry) {
  // First the guard: once Remove returns no fault handler maps over the range.
  fault_guard::Remove(entry->slot);
  munmap(entry->base, entry->bytes);
  // The lease belongs to the open file, not to this descriptor: whatever else
  // still has that file (a child process made by fork, the kernel for a
  // moment) would keep it, with nobody left to hear a writer. So it is given
  // back here, and closing the descriptor does not have to be the last word.
  // A forked child dropping its inherited copy leaves the parent's lease be.
  if (getpid() == entry->owner) (void)fcntl(entry->fd, F_SETLEASE, F_UNLCK);
  close(entry->fd);
  delete entry;
}

void Watcher::ForgetInChild() noexcept {
  new (&mutex_) std::mutex;
  new (&handler_mutex_) std::mutex;
  // The handle names the parent's thread; it is dropped, not joined.
  new (&thread_) std::thread;
  fault_guard::SetWakeDescriptor(-1);
  for (int* fd : {&signal_fd_, &stop_fd_, &wake_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  tid_ = 0;
  started_ = false;
  running_ = false;
  entries_.clear();
}

bool Watcher::Start() {
  const std::lock_guard lock(mutex_);
  if (started_) return running_;
  started_ = true;
  running_ = Launch();
  return running_;
}

void Watcher::Add(Entry* entry) {
  const std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

void Watcher::Remove(Entry* entry) {
  const std::lock_guard lock(mutex_);
  Drop(entry);
}

bool Watcher::RemoveOrOrphan(Entry* entry) {
  const std::lock_guard lock(mutex_);
  if (entry->working) {
    entry->orphaned = true;
    return false;
  }
  Drop(entry);
  return true;
}

Entry* Watcher::Find(int fd) {
  const std::lock_guard lock(mutex_);
  for (Entry* entry : entries_) {
    if (entry->fd == fd && entry->base == nullptr) return entry;
  }
  return nullptr;
}

bool Watcher::Held(Entry* entry) {
  const std::lock_guard lock(mutex_);
  if (!entry->broken && fcntl(entry->fd, F_GETLEASE) != F_RDLCK) entry->broken = true;
  return !entry->broken;
}

bool Watcher::Broken(const Entry* entry) {
  const std::lock_guard lock(mutex_);
  return entry->broken && (!entry->working || entry->settled);
}

void Watcher::Wake() const noexcept {
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
}

void Watcher::SetLostHandler(std::function<void()> handler) {
  const std::lock_guard lock(handler_mutex_);
  lost_handler_ = std::move(handler);
}

Watcher::~Watcher() {
  if (!running_) return;
  const std::uint64_t one = 1;
  (void)!write(stop_fd_, &one, sizeof one);
  thread_.join();
  fault_guard::SetWakeDescriptor(-1);
  CloseEvents();
  close(signal_fd_);
  signal_fd_ = -1;
  running_ = false;
}

void Watcher::Drop(Entry* entry) {
  entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
}

// A real-time signal nobody else has taken.
bool Watcher::PickSignal() noexcept {
  for (int candidate = SIGRTMIN; candidate <= SIGRTMAX; ++candidate) {
    struct sigaction current {};
    if (sigaction(candidate, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    signal_ = candidate;
    return true;
  }
  return false;
}

bool Watcher::OpenEvents() noexcept {
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ >= 0 && wake_fd_ >= 0) return true;
  CloseEvents();
  return false;
}

void Watcher::CloseEvents() noexcept {
  for (int* fd : {&stop_fd_, &wake_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// The watching thread makes its signal descriptor and names itself before
// the first lease is taken, so that each lease names it its owner at once;
// this waits for that. False when it could not, and then it is not running.
bool Watcher::StartThread() {
  // The promise's state is shared with the future: the thread may still be
  // in set_value when this returns.
  std::promise<void> told;
  std::future<void> ready;
  try {
    ready = told.get_future();
    thread_ = std::thread([this, started = std::move(told)]() mutable {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, signal_);
      sigaddset(&set, SIGIO);
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
      signal_fd_ = fd;
      tid_ = static_cast<pid_t>(syscall(SYS_gettid));
      started.set_value();
      if (fd >= 0) Run();
    });
  } catch (const std::exception&) {
    return false;
  }
  ready.wait();
  if (signal_fd_ >= 0) return true;
  thread_.join();
  return false;
}

bool Watcher::Launch() {
  if (!PickSignal() || !OpenEvents()) return false;
  struct sigaction quiet {};
  quiet.sa_handler = DoNothing;
  quiet.sa_flags = SA_RESTART;
  sigemptyset(&quiet.sa_mask);
  if (sigaction(signal_, &quiet, nullptr) != 0 || !StartThread()) {
    CloseEvents();
    return false;
  }
  fault_guard::SetWakeDescriptor(wake_fd_);
  return true;
}

// The watching thread: waits for a break signal, a fault the guard caught,
// or a wake from another thread, then looks at every lease.
void Watcher::Run() {
  pollfd watched[3] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((watched[2].revents & POLLIN) != 0) return;
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    std::uint64_t wakes = 0;
    (void)!read(wake_fd_, &wakes, sizeof wakes);
    // A signal names a descriptor, but not which of several that share
    // one open file, nor anything when the queue overflowed: every lease is
    // asked, which is cheap for the few there are.
    Scan();
  }
}

// On the watching thread: the next entry with work to do (marked working),
// or null. A mapping needs work when a writer waits for it, its lease is
// gone, or the fault guard replaced its pages.
Entry* Watcher::NextWork(Work& work) {
  const std::lock_guard lock(mutex_);
  for (Entry* candidate : entries_) {
    work = Work::kNone;
    const bool lost = candidate->base != nullptr &&
                      fault_guard::LostMark(candidate->slot).load(std::memory_order_acquire);
    if (lost && !candidate->told) {
      work = Work::kLost;
    } else if (!candidate->broken && fcntl(candidate->fd, F_GETLEASE) != F_RDLCK) {
      candidate->broken = true;
      // A read's reader gives its lease back.
      if (candidate->base != nullptr) work = Work::kCopy;
    }
    if (work != Work::kNone) {
      candidate->working = true;
      candidate->broken = true;
      return candidate;
    }
  }
  return nullptr;
}

// On the watching thread: handles every mapping with work to do, one at a
// time, each outside the lock.
void Watcher::Scan() {
  Work work = Work::kNone;
  while (Entry* entry = NextWork(work)) {
    bool lost = work == Work::kLost;
    if (!lost && !CopyInPlace(*entry)) {
      PutZeros(*entry);
      lost = true;
    }
    {
      const std::lock_guard lock(mutex_);
      entry->settled = true;
    }
    // Told before the lease is given back: the writer still waits.
    if (lost) TellLost();
    (void)fcntl(entry->fd, F_SETLEASE, F_UNLCK);
    bool orphaned = false;
    {
      const std::lock_guard lock(mutex_);
      entry->told = entry->told || lost;
      entry->working = false;
      orphaned = entry->orphaned;
      if (orphaned) Drop(entry);
    }
    if (orphaned) Free(entry);
  }
}

// On the watching thread: puts a copy of the file, read through the
// mapping's descriptor, in place of the mapped pages; false when there is
// no copy of the content as shown, and zeros must go there instead. While
// a writer waits the file is as shown as long as it has its size; once the
// kernel took the lease away the writer may have written, and only a file
// with the size and times it was shown with is copied.
bool Watcher::CopyInPlace(const Entry& entry) {
  if (entry.mapped == 0) return true;  // all of it in memory of its own
  const bool gone = !LeaseStillThere(entry.fd);
  if (!StillAsShown(entry, gone)) return false;
  void* copy = memory::Allocate(entry.mapped);
  if (copy == nullptr) return false;
  char* to = static_cast<char*>(copy);
  const std::size_t pieces = (entry.mapped - 1) / kCopyPieceBytes + 1;
  std::atomic<bool> short_read{false};
  ForEachPiece(pieces, UsableProcessors(), [&](std::size_t piece) {
    const std::size_t begin = piece * kCopyPieceBytes;
    const std::size_t end = std::min(begin + kCopyPieceBytes, entry.mapped);
    if (!short_read.load(std::memory_order_relaxed) &&
        io::ReadAt(entry.fd, to + begin, begin, end - begin) != 0) {
      short_read = true;
    }
  });
  if (const MappingHooks test = CurrentMappingHooks(); test.after_copy_read) {
    test.after_copy_read(entry.slot);
  }
  // A writer let in meanwhile may have changed what was read.
  if (!short_read && StillAsShown(entry, gone) &&
      !fault_guard::LostMark(entry.slot).load(std::memory_order_acquire)) {
    (void)mprotect(copy, entry.mapped, PROT_READ);
    if (mremap(copy, entry.mapped, entry.mapped, MREMAP_MAYMOVE | MREMAP_FIXED, entry.base) !=
        MAP_FAILED) {
      return true;
    }
  }
  memory::Release(copy, entry.mapped);
  return false;
}

void Watcher::TellLost() {
  const std::lock_guard lock(handler_mutex_);
  if (lost_handler_) lost_handler_();
}

}  // namespace reader
