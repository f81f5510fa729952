// Read leases and mapped files on Linux: fcntl (F_SETLEASE, F_SETSIG,
// F_SETOWN_EX), signalfd, eventfd, mmap, mremap.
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
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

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
  // and the zeros behind it.
  char* base = nullptr;
  std::size_t size = 0;
  std::size_t mapped = 0;
  std::size_t bytes = 0;
  // The process that made the mapping, the only one that gives its lease back.
  pid_t owner = 0;
  // Set once a writer came: the lease is given back (for a mapping) or
  // waiting to be (for a read).
  bool broken = false;
  bool lost = false;
  // Lost, and the lease kept until the handler has been told, so that the
  // loss is told before the writer goes on.
  bool tell_pending = false;
};

namespace {

using Entry = MappedText::Entry;

// Copies are made by this many bytes a piece, on all usable processors.
constexpr std::size_t kCopyPieceBytes = std::size_t{16} << 20;

void DoNothing(int) {}

std::size_t PageBytes() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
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
    if (signal_fd_ >= 0) close(signal_fd_);
    if (stop_fd_ >= 0) close(stop_fd_);
    signal_fd_ = -1;
    stop_fd_ = -1;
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
  // After Remove returns, the thread no longer looks at `entry`.
  void Remove(Entry* entry) {
    const std::lock_guard lock(mutex_);
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
  }
  Entry* Find(int fd) {
    const std::lock_guard lock(mutex_);
    for (Entry* entry : entries_) {
      if (entry->fd == fd && entry->base == nullptr) return entry;
    }
    return nullptr;
  }
  // Looks at every entry for a writer waiting, as a break signal does.
  void CheckNow() {
    std::size_t lost = 0;
    {
      const std::lock_guard lock(mutex_);
      lost = CheckAll();
    }
    if (lost == 0) return;
    TellLost(lost);
    // An entry gone meanwhile gave its lease back itself.
    const std::lock_guard lock(mutex_);
    for (Entry* entry : entries_) {
      if (!entry->tell_pending) continue;
      entry->tell_pending = false;
      fcntl(entry->fd, F_SETLEASE, F_UNLCK);
    }
  }
  template <class Read>
  auto Locked(const Read& read) {
    const std::lock_guard lock(mutex_);
    return read();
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
    close(stop_fd_);
    close(signal_fd_);
  }

 private:
  Watcher() {
    pthread_atfork(nullptr, nullptr, [] { Get().ForgetInChild(); });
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
    if (stop_fd_ < 0) return false;
    struct sigaction quiet {};
    quiet.sa_handler = DoNothing;
    quiet.sa_flags = SA_RESTART;
    sigemptyset(&quiet.sa_mask);
    if (sigaction(signal_, &quiet, nullptr) != 0) {
      close(stop_fd_);
      return false;
    }
    std::mutex ready_mutex;
    std::condition_variable ready;
    bool done = false;
    try {
      thread_ = std::thread([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal_);
        sigaddset(&set, SIGIO);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        {
          const std::lock_guard lock(ready_mutex);
          signal_fd_ = fd;
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          done = true;
        }
        ready.notify_one();
        if (fd >= 0) Run();
      });
    } catch (const std::exception&) {
      close(stop_fd_);
      return false;
    }
    std::unique_lock lock(ready_mutex);
    ready.wait(lock, [&] { return done; });
    if (signal_fd_ < 0) {
      lock.unlock();
      thread_.join();
      close(stop_fd_);
      return false;
    }
    return true;
  }

  void Run() {
    pollfd watched[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((watched[1].revents & POLLIN) != 0) return;
      signalfd_siginfo info;
      while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      // A signal names a descriptor, but not which of several that share
      // one open file, nor anything when the queue overflowed: every lease is
      // asked, which is cheap for the few there are.
      CheckNow();
    }
  }

  // Handles every entry whose lease a writer waits for; the count of
  // contents lost, whose leases are left for CheckNow to give back once it
  // has told. With mutex_ held.
  std::size_t CheckAll() {
    std::size_t lost = 0;
    for (Entry* entry : entries_) {
      if (entry->broken || fcntl(entry->fd, F_GETLEASE) == F_RDLCK) continue;
      entry->broken = true;
      if (entry->base == nullptr) continue;  // a read: its reader gives the lease back
      if (CopyInPlace(*entry)) {
        fcntl(entry->fd, F_SETLEASE, F_UNLCK);
      } else {
        entry->lost = true;
        entry->tell_pending = true;
        ++lost;
      }
    }
    return lost;
  }

  // Puts a copy of the mapped pages in their place; false when zero pages
  // had to go there instead.
  static bool CopyInPlace(Entry& entry) {
    if (entry.mapped == 0) return true;
    void* copy = memory::Allocate(entry.mapped);
    if (copy != nullptr) {
      char* to = static_cast<char*>(copy);
      const std::size_t pieces = (entry.mapped - 1) / kCopyPieceBytes + 1;
      ForEachPiece(pieces, UsableProcessors(), [&](std::size_t piece) {
        const std::size_t begin = piece * kCopyPieceBytes;
        const std::size_t length = std::min(kCopyPieceBytes, entry.mapped - begin);
        std::memcpy(to + begin, entry.base + begin, length);
      });
      (void)mprotect(copy, entry.mapped, PROT_READ);
      if (mremap(copy, entry.mapped, entry.mapped, MREMAP_MAYMOVE | MREMAP_FIXED, entry.base) !=
          MAP_FAILED) {
        return true;
      }
      memory::Release(copy, entry.mapped);
    }
    // The shared zero page costs no memory.
    (void)mmap(entry.base, entry.mapped, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    return false;
  }

  void TellLost(std::size_t lost) {
    const std::lock_guard lock(handler_mutex_);
    for (std::size_t i = 0; i < lost && lost_handler_; ++i) lost_handler_();
  }

  std::mutex mutex_;  // guards what follows and every entry's fields
  bool started_ = false;
  bool running_ = false;
  std::vector<Entry*> entries_;
  int signal_ = 0;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  pid_t tid_ = 0;
  std::thread thread_;

  std::mutex handler_mutex_;
  std::function<void()> lost_handler_;
};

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

}  // namespace

namespace lease {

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
  // A break between taking the lease and naming the thread went astray.
  watcher.CheckNow();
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
  if (entry == nullptr) return false;
  watcher.CheckNow();
  return watcher.Locked([&] { return !entry->broken; });
}

}  // namespace lease

std::unique_ptr<MappedText> MappedText::Map(int fd, std::uint64_t size, int& error) {
  error = 0;
  Watcher& watcher = Watcher::Get();
  if (!lease::Held(fd)) {
    error = ENOLCK;
    return nullptr;
  }
  const std::size_t page = PageBytes();
  if (size > (std::numeric_limits<std::size_t>::max() >> 1)) {
    error = EFBIG;
    return nullptr;
  }
  // A writer may come at any time, and then the content needs memory of the
  // program's own: a file whose copy could not be had now is not shown from
  // the page cache (read, it fails as too large).
  if (!memory::CanGive(static_cast<std::size_t>(size))) {
    error = ENOMEM;
    return nullptr;
  }
  auto entry = std::make_unique<Entry>();
  entry->size = static_cast<std::size_t>(size);
  entry->mapped = entry->size / page * page;
  const std::size_t tail = entry->size - entry->mapped;
  entry->bytes = entry->mapped + (tail + MappedText::kZerosBehind + page - 1) / page * page;
  entry->owner = getpid();

  // The mapping's own descriptor shares the open file, and so the lease.
  entry->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (entry->fd < 0) {
    error = errno;
    return nullptr;
  }
  void* base = mmap(nullptr, entry->bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) {
    error = errno;
    close(entry->fd);
    return nullptr;
  }
  entry->base = static_cast<char*>(base);
  // Whole pages come from the file; the last partial one is read into
  // anonymous memory, so the bytes behind the file's end are zeros whatever
  // the page cache holds there, and no access past the end can fault.
  if (entry->mapped > 0 && mmap(entry->base, entry->mapped, PROT_READ, MAP_PRIVATE | MAP_FIXED,
                                entry->fd, 0) == MAP_FAILED) {
    error = errno;
  } else if (!ReadExactly(entry->fd, entry->base + entry->mapped, entry->mapped, entry->size)) {
    error = errno != 0 ? errno : EIO;
  }
  if (error != 0) {
    munmap(entry->base, entry->bytes);
    close(entry->fd);
    return nullptr;
  }
  watcher.Add(entry.get());
  // The mapping holds the lease from now on; closing `fd` leaves it be.
  if (Entry* taken = watcher.Find(fd); taken != nullptr) {
    watcher.Remove(taken);
    delete taken;
  }
  // A writer that came before the mapping was known has its copy made now.
  watcher.CheckNow();
  return std::unique_ptr<MappedText>(new MappedText(std::move(entry)));
}

MappedText::MappedText(std::unique_ptr<Entry> entry) noexcept : entry_(std::move(entry)) {}

MappedText::~MappedText() {
  Watcher::Get().Remove(entry_.get());
  munmap(entry_->base, entry_->bytes);
  // The lease belongs to the open file, not to this descriptor: whatever else
  // still has that file (a child process made by fork, the kernel for a
  // moment) would keep it, with nobody left to hear a writer. So it is given
  // back here, and closing the descriptor does not have to be the last word.
  // A forked child dropping its inherited copy leaves the parent's lease be.
  if (getpid() == entry_->owner) (void)fcntl(entry_->fd, F_SETLEASE, F_UNLCK);
  close(entry_->fd);
}

char* MappedText::Data() const noexcept { return entry_->base; }
std::size_t MappedText::Size() const noexcept { return entry_->size; }
std::size_t MappedText::Bytes() const noexcept { return entry_->bytes; }
bool MappedText::ContentLost() const noexcept {
  return Watcher::Get().Locked([&] { return entry_->lost; });
}
bool MappedText::Leased() const noexcept {
  return Watcher::Get().Locked([&] { return !entry_->broken; });
}

void SetContentLostHandler(std::function<void()> handler) {
  Watcher::Get().SetLostHandler(std::move(handler));
}

}  // namespace reader
