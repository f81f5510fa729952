// Read leases and mapped files on Linux: fcntl (F_SETLEASE, F_SETSIG,
// F_SETOWN_EX), signalfd, eventfd, mmap, mremap, pread, fstat, fstatfs and
// /proc/self/fdinfo.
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
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "fault_guard.h"
#include "mapped_text.h"
#include "memory.h"
#include "pieces.h"
#include "processors.h"

namespace reader {

// What the watching thread knows of one leased descriptor.
struct MappedText::Entry {
  int fd = -1;
  // The mapping, when there is one: `mapped` bytes of the file at `base`,
  // then anonymous memory up to `bytes`, holding the file's last partial page
  // and the zeros behind it. Set before the entry is added, then constant.
  char* base = nullptr;
  std::size_t size = 0;
  std::size_t mapped = 0;
  std::size_t bytes = 0;
  // The fault guard's slot over [base, base + bytes); its mark is the
  // content's lost mark.
  int slot = -1;
  // The file's size and times when it was mapped.
  struct stat shown {};
  // The process that made the mapping, the only one that gives its lease back.
  pid_t owner = 0;
  // Guarded by the watcher's mutex:
  // Set once a writer came: the lease is given back (for a mapping) or
  // waiting to be (for a read).
  bool broken = false;
  // The watching thread works on it without the lock (copy, zeros, telling).
  bool working = false;
  // The copy or the zeros stand in the mapping's place: set before the lease
  // is given back, so that a writer let in by it finds the mapping no longer
  // the file's.
  bool settled = false;
  // Its MappedText went while the watching thread worked on it: the watching
  // thread frees it when done.
  bool orphaned = false;
  // The loss has been told.
  bool told = false;
};

namespace {

using Entry = MappedText::Entry;

// The tests' hooks (mapped_text.h); `hooked` tells whether any are set.
std::atomic<bool> hooked{false};
std::mutex hooks_mutex;
MappingHooks hooks;

MappingHooks Hooks() {
  if (!hooked.load(std::memory_order_acquire)) return {};
  const std::lock_guard lock(hooks_mutex);
  return hooks;
}

// Copies are read by this many bytes a piece, on all usable processors.
constexpr std::size_t kCopyPieceBytes = std::size_t{16} << 20;

void DoNothing(int) {}

std::size_t PageBytes() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Reads [begin, end) of the file into `to`; false when it ends first or fails.
bool ReadExactly(int fd, char* to, std::size_t begin, std::size_t end) {
  while (begin < end) {
    const ssize_t got = pread(fd, to, end - begin, static_cast<off_t>(begin));
    if (got > 0) {
      begin += static_cast<std::size_t>(got);
      to += got;
    } else if (got == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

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
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", fd);
  const int info = open(name, O_RDONLY | O_CLOEXEC);
  if (info < 0) return false;
  char text[4096];
  std::size_t length = 0;
  for (ssize_t got; length < sizeof text - 1 &&
                    (got = read(info, text + length, sizeof text - 1 - length)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    length += static_cast<std::size_t>(got);
  }
  close(info);
  text[length] = '\0';
  return std::strstr(text, "LEASE") != nullptr;
}

// Zero pages over the whole mapping, file pages and tail alike: the shared
// zero page costs no memory.
void PutZeros(const Entry& entry) {
  (void)mmap(entry.base, entry.bytes, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
  fault_guard::MarkLost(entry.slot);
}

// Unmaps, gives the lease back and frees. Called by whoever holds the entry
// last: its MappedText, or the watching thread for an orphan.
void Free(Entry* entry) {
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

class Watcher {
 public:
  static Watcher& Get() {
    static Watcher watcher;
    return watcher;
  }

  // A child process made by fork has no watching thread, and the locks may
  // have been held by threads it does not have: it starts afresh, and a
  // lease it takes is heard by a thread of its own. The leases and mappings
  // it inherited stay the parent's to watch.
  void ForgetInChild() noexcept {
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

  // Whether the thread runs; it is started on first use.
  bool Start() {
    const std::lock_guard lock(mutex_);
    if (started_) return running_;
    started_ = true;
    running_ = Launch();
    return running_;
  }
  int Signal() const noexcept { return signal_; }
  pid_t Thread() const noexcept { return tid_; }

  void Add(Entry* entry) {
    const std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  // Forgets a read's entry, which the watching thread never works on.
  void Remove(Entry* entry) {
    const std::lock_guard lock(mutex_);
    Drop(entry);
  }
  // Forgets a mapping's entry: true when the caller frees it now, false when
  // the watching thread works on it and frees it when done. Never waits.
  bool RemoveOrOrphan(Entry* entry) {
    const std::lock_guard lock(mutex_);
    if (entry->working) {
      entry->orphaned = true;
      return false;
    }
    Drop(entry);
    return true;
  }
  Entry* Find(int fd) {
    const std::lock_guard lock(mutex_);
    for (Entry* entry : entries_) {
      if (entry->fd == fd && entry->base == nullptr) return entry;
    }
    return nullptr;
  }
  // Whether the read lease of `entry` is held with no writer waiting.
  bool Held(Entry* entry) {
    const std::lock_guard lock(mutex_);
    if (!entry->broken && fcntl(entry->fd, F_GETLEASE) != F_RDLCK) entry->broken = true;
    return !entry->broken;
  }
  // Whether a writer came and the watching thread is done with it: the copy
  // or the zeros are in place. While it copies the text is still the file's.
  bool Broken(const Entry* entry) {
    const std::lock_guard lock(mutex_);
    return entry->broken && (!entry->working || entry->settled);
  }
  // Has the watching thread look at every lease soon. Any thread.
  void Wake() const noexcept {
    const std::uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
  }

  void SetLostHandler(std::function<void()> handler) {
    const std::lock_guard lock(handler_mutex_);
    lost_handler_ = std::move(handler);
  }

  ~Watcher() {
    if (!running_) return;
    const std::uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    thread_.join();
    fault_guard::SetWakeDescriptor(-1);
    close(stop_fd_);
    close(wake_fd_);
    close(signal_fd_);
  }

 private:
  Watcher() {
    pthread_atfork(nullptr, nullptr, [] { Get().ForgetInChild(); });
  }

  void Drop(Entry* entry) {
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
  }

  bool Launch() {
    // A real-time signal nobody else has taken.
    for (int candidate = SIGRTMIN; candidate <= SIGRTMAX; ++candidate) {
      struct sigaction current {};
      if (sigaction(candidate, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      signal_ = candidate;
      break;
    }
    if (signal_ == 0) return false;
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const auto close_events = [this] {
      for (int* fd : {&stop_fd_, &wake_fd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
      }
    };
    if (stop_fd_ < 0 || wake_fd_ < 0) {
      close_events();
      return false;
    }
    struct sigaction quiet {};
    quiet.sa_handler = DoNothing;
    quiet.sa_flags = SA_RESTART;
    sigemptyset(&quiet.sa_mask);
    if (sigaction(signal_, &quiet, nullptr) != 0) {
      close_events();
      return false;
    }
    // The watching thread makes its signal descriptor and names itself
    // before the first lease is taken, so that each lease names it its owner
    // at once; this waits for that. The promise's state is shared with the
    // future: the thread may still be in set_value when this returns.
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
      close_events();
      return false;
    }
    ready.wait();
    if (signal_fd_ < 0) {
      thread_.join();
      close_events();
      return false;
    }
    fault_guard::SetWakeDescriptor(wake_fd_);
    return true;
  }

  // The watching thread: waits for a break signal, a fault the guard caught,
  // or a wake from another thread, then looks at every lease.
  void Run() {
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

  enum class Work { kNone, kCopy, kLost };

  // On the watching thread: handles every mapping that a writer waits for,
  // whose lease is gone, or whose pages the fault guard replaced, one at a
  // time, each outside the lock.
  void Scan() {
    for (;;) {
      Entry* entry = nullptr;
      Work work = Work::kNone;
      {
        const std::lock_guard lock(mutex_);
        for (Entry* candidate : entries_) {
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
            entry = candidate;
            entry->working = true;
            entry->broken = true;
            break;
          }
        }
      }
      if (entry == nullptr) return;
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
  static bool CopyInPlace(const Entry& entry) {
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
          !ReadExactly(entry.fd, to + begin, begin, end)) {
        short_read = true;
      }
    });
    if (const MappingHooks test = Hooks(); test.after_copy_read) test.after_copy_read(entry.slot);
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

  void TellLost() {
    const std::lock_guard lock(handler_mutex_);
    if (lost_handler_) lost_handler_();
  }

  std::mutex mutex_;  // guards what follows and the entries' guarded fields
  bool started_ = false;
  bool running_ = false;
  std::vector<Entry*> entries_;
  int signal_ = 0;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  // Written by any thread and by the fault guard's handler, read by the
  // watching thread.
  int wake_fd_ = -1;
  pid_t tid_ = 0;
  std::thread thread_;

  std::mutex handler_mutex_;
  std::function<void()> lost_handler_;
};

// A file system whose pages are the file's: local disks, and memory.
bool PageCacheIsTheTruth(int fd) {
  struct statfs system {};
  if (fstatfs(fd, &system) != 0) return false;
  using Type = decltype(statfs::f_type);
  constexpr Type kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0xF2F52010,  // f2fs
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0x3153464A,  // jfs
      0x52654973,  // reiserfs
      0xCA451A4E,  // bcachefs
  };
  return std::find(std::begin(kLocal), std::end(kLocal), system.f_type) != std::end(kLocal);
}

// The lease-break time in seconds; 0 when it cannot be read.
long LeaseBreakSeconds() {
  if (const MappingHooks test = Hooks(); test.lease_break_seconds >= 0) {
    return test.lease_break_seconds;
  }
  std::FILE* file = std::fopen("/proc/sys/fs/lease-break-time", "re");
  if (file == nullptr) return 0;
  long seconds = 0;
  if (std::fscanf(file, "%ld", &seconds) != 1) seconds = 0;
  std::fclose(file);
  return seconds;
}

}  // namespace

namespace lease {

// Take, Release and Held run on the caller's thread (the loading one).
int Take(int fd) noexcept {
  Watcher& watcher = Watcher::Get();
  if (!watcher.Start()) return ENOLCK;
  if (fcntl(fd, F_SETSIG, watcher.Signal()) != 0) return errno;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno;
  f_owner_ex owner{F_OWNER_TID, watcher.Thread()};
  if (fcntl(fd, F_SETOWN_EX, &owner) != 0) {
    const int error = errno;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return error;
  }
  auto* entry = new (std::nothrow) Entry;
  if (entry == nullptr) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return ENOMEM;
  }
  entry->fd = fd;
  watcher.Add(entry);
  // A break between taking the lease and naming the thread went astray:
  // Held asks the lease itself.
  return 0;
}

void Release(int fd) noexcept {
  Watcher& watcher = Watcher::Get();
  Entry* entry = watcher.Find(fd);
  if (entry == nullptr) return;
  watcher.Remove(entry);
  fcntl(fd, F_SETLEASE, F_UNLCK);
  delete entry;
}

bool Held(int fd) noexcept {
  Watcher& watcher = Watcher::Get();
  Entry* entry = watcher.Find(fd);
  return entry != nullptr && watcher.Held(entry);
}

}  // namespace lease

bool MappedText::Suits(int fd) noexcept {
  return PageCacheIsTheTruth(fd) && LeaseBreakSeconds() >= kLeaseBreakAtLeast;
}

namespace {

// Anonymous memory for `bytes` (zeroed, writable) starting on a 2 MiB
// boundary when it is that large, so that where the page cache holds the file
// in folios of 2 MiB the kernel maps each with one entry instead of 512: the
// faults of the split, and the unmapping at the end, are that much cheaper.
// Null (errno set) when there is no room.
char* ReserveAligned(std::size_t bytes) {
  constexpr std::size_t kAlign = std::size_t{2} << 20;
  const std::size_t asked = bytes >= kAlign ? bytes + kAlign : bytes;
  void* area = mmap(nullptr, asked, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED && asked != bytes) {
    // No room for the slack: unaligned, then.
    area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                -1, 0);
    return area == MAP_FAILED ? nullptr : static_cast<char*>(area);
  }
  if (area == MAP_FAILED) return nullptr;
  if (asked == bytes) return static_cast<char*>(area);
  const auto first = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (first + kAlign - 1) / kAlign * kAlign;
  // The slack before and after the aligned block is given back.
  if (aligned > first) munmap(area, aligned - first);
  const std::uintptr_t end = aligned + bytes;
  if (first + asked > end) munmap(reinterpret_cast<void*>(end), first + asked - end);
  return reinterpret_cast<char*>(aligned);
}

}  // namespace

// On the loading thread; it makes no copy (the watching thread does).
std::unique_ptr<MappedText> MappedText::Map(int fd, std::uint64_t size, int& error) {
  error = 0;
  Watcher& watcher = Watcher::Get();
  if (!lease::Held(fd)) {
    error = ENOLCK;
    return nullptr;
  }
  if (!Suits(fd)) {
    error = ENOTSUP;
    return nullptr;
  }
  const std::size_t page = PageBytes();
  // A writer may come at any time, and then the content needs memory of the
  // program's own, and address space for it while the mapping still stands:
  // a file whose copy could not be had now is not shown from the page cache
  // (read, it fails as too large).
  if (size > (std::numeric_limits<std::size_t>::max() >> 2) ||
      !memory::CanGiveMapped(static_cast<std::size_t>(size))) {
    error = ENOMEM;
    return nullptr;
  }
  auto entry = std::make_unique<Entry>();
  entry->size = static_cast<std::size_t>(size);
  entry->mapped = entry->size / page * page;
  const std::size_t tail = entry->size - entry->mapped;
  entry->bytes = entry->mapped + (tail + MappedText::kZerosBehind + page - 1) / page * page;
  entry->owner = getpid();
  if (fstat(fd, &entry->shown) != 0) {
    error = errno;
    return nullptr;
  }

  // The mapping's own descriptor shares the open file, and so the lease.
  entry->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (entry->fd < 0) {
    error = errno;
    return nullptr;
  }
  entry->base = ReserveAligned(entry->bytes);
  if (entry->base == nullptr) {
    error = errno;
    close(entry->fd);
    return nullptr;
  }
  // Whole pages come from the file; the last partial one is read into
  // anonymous memory, so the bytes behind the file's end are zeros whatever
  // the page cache holds there, and no access past the end can fault.
  if (entry->mapped > 0 && mmap(entry->base, entry->mapped, PROT_READ, MAP_PRIVATE | MAP_FIXED,
                                entry->fd, 0) == MAP_FAILED) {
    error = errno;
  } else if (!ReadExactly(entry->fd, entry->base + entry->mapped, entry->mapped, entry->size)) {
    error = errno != 0 ? errno : EIO;
  } else if (mprotect(entry->base + entry->mapped, entry->bytes - entry->mapped, PROT_READ) != 0) {
    error = errno;
  } else if ((entry->slot = fault_guard::Add(entry->base, entry->bytes)) < 0) {
    // No guard for its pages: the file is read instead.
    error = ENFILE;
  }
  if (error != 0) {
    munmap(entry->base, entry->bytes);
    close(entry->fd);
    return nullptr;
  }
  if (const MappingHooks test = Hooks(); test.before_registration) test.before_registration(fd);
  watcher.Add(entry.get());
  // The mapping holds the lease from now on; closing `fd` leaves it be.
  if (Entry* taken = watcher.Find(fd); taken != nullptr) {
    watcher.Remove(taken);
    delete taken;
  }
  // A writer that came before the mapping was known has its copy made now,
  // on the watching thread.
  watcher.Wake();
  return std::unique_ptr<MappedText>(new MappedText(std::move(entry)));
}

MappedText::MappedText(std::unique_ptr<Entry> entry) noexcept : entry_(std::move(entry)) {}

// On the thread that drops the text; it never waits for a copy.
MappedText::~MappedText() {
  if (Watcher::Get().RemoveOrOrphan(entry_.get())) {
    Free(entry_.release());
  } else {
    // The watching thread frees it once its work on it is done.
    (void)entry_.release();
  }
}

char* MappedText::Data() const noexcept { return entry_->base; }
std::size_t MappedText::Size() const noexcept { return entry_->size; }
std::size_t MappedText::Bytes() const noexcept { return entry_->bytes; }
bool MappedText::ContentLost() const noexcept {
  return fault_guard::LostMark(entry_->slot).load(std::memory_order_acquire);
}
bool MappedText::Leased() const noexcept { return !Watcher::Get().Broken(entry_.get()); }

void SetContentLostHandler(std::function<void()> handler) {
  Watcher::Get().SetLostHandler(std::move(handler));
}

void SetMappingHooks(MappingHooks new_hooks) {
  const bool any = new_hooks.lease_break_seconds >= 0 || new_hooks.after_copy_read ||
                   new_hooks.before_registration;
  const std::lock_guard lock(hooks_mutex);
  hooks = std::move(new_hooks);
  hooked.store(any, std::memory_order_release);
}

}  // namespace reader
