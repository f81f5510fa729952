// The file services on Linux: open, fstat, fcntl leases, inotify, pread,
// madvise, close, getcwd and strerror. The only file of the core that opens
// files.
//
// Keeping writers out while a file is read is done with a read lease: the
// kernel grants it only while nobody has the file open for writing, and while
// it is held a writer's open waits (up to /proc/sys/fs/lease-break-time) until
// the lease is given back, which a read does as soon as the content is in.
//
// The kernel grants the lease only to the file's owner (or a holder of
// CAP_LEASE) on file systems that have leases. Every other file is read
// without keeping writers out; instead it is watched from the open to the end
// of the read (inotify on the open file, and its identity, size and times
// compared before and after), and a read that overlaps a change fails. Linux
// has no way to tell that somebody else merely holds such a file open for
// writing, so a file that does not change while it is read loads.
//
// A write can be in progress while the watch and the times show nothing: the
// kernel sets a file's times when a write call starts, and tells inotify when
// it returns, so a long write that began just before the open changes no time
// during the read and its event comes after it; a writer through a shared
// mapping changes no time at all on pages it has already dirtied. So a file
// read without a lease whose times are recent at the open (a change within
// the last kRecentChange) is read a second time and compared with the first
// read; two reads that differ fail as a change. Between the two reads the
// load waits for a write call under way to end (ChangedSinceOpen), so a
// write that stalled mid-copy through the first read is whole in the second.
// Files that nobody changed lately are read once. What no check here can see
// is in the README.
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "file_services.h"
#include "mapped_text.h"
#include "pieces.h"
#include "processors.h"

namespace reader {
namespace {

// One read call delivers at most a little under 2 GiB; ask for 1 GiB at a time.
constexpr std::size_t kMostPerRead = std::size_t{1} << 30;
// Copying from the page cache into fresh memory is bound by one core's speed
// (faulting the pages in, then copying): large files are read in pieces on
// several threads, which is four to five times as fast, and each piece is
// worked on as soon as it is in. A thread is taken for each
// kWorkedBytesPerThread.
constexpr std::size_t kWorkedBytesPerThread = std::size_t{4} << 20;
// A file of unknown size is read into a buffer of this size at first, which
// doubles whenever it is full.
constexpr std::size_t kFirstGrowingBytes = std::size_t{64} << 10;
constexpr unsigned kMostReadThreads = 8;
constexpr std::size_t kNoPiece = static_cast<std::size_t>(-1);
// A file read without a lease whose content changed this recently (or, by its
// times, in the future) is read twice.
constexpr std::int64_t kRecentChange = 5;  // seconds
// The second read compares the file with the first one by this much at a time.
constexpr std::size_t kCompareBytes = std::size_t{1} << 20;

// The tests' hooks (file_services.h); `hooked` tells whether any are set.
std::atomic<bool> hooked{false};
std::mutex hooks_mutex;
FileServiceHooks hooks;

FileServiceHooks Hooks() {
  if (!hooked.load(std::memory_order_acquire)) return {};
  const std::lock_guard lock(hooks_mutex);
  return hooks;
}

// Reads [begin, end) of the file into buffer + begin: 0, an errno value, or
// kFileShrank when the file ends first.
int ReadRange(int fd, char* buffer, std::size_t begin, std::size_t end) {
  while (begin < end) {
    const ssize_t got =
        pread(fd, buffer + begin, std::min(end - begin, kMostPerRead), static_cast<off_t>(begin));
    if (got > 0) {
      begin += static_cast<std::size_t>(got);
    } else if (got == 0) {
      return FileServices::kFileShrank;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Maps in the pages of [begin, end) of the buffer in one call, which is
// cheaper than the read faulting them in one at a time. Kernels before 5.14
// do not know the request, and the read then faults them in itself; so does
// a build against C library headers that do not name it.
void PrepareBuffer(char* buffer, std::size_t begin, std::size_t end) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(buffer + begin) & ~(page - 1);
  const std::uintptr_t last =
      (reinterpret_cast<std::uintptr_t>(buffer + end) + page - 1) & ~(page - 1);
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)buffer;
  (void)begin;
  (void)end;
#endif
}

// A piece whose pages took longer than this to map in waited for the kernel
// to make huge pages (compacting memory): the rest of the buffer is then
// mapped in small pages.
constexpr std::chrono::milliseconds kSlowPrepare{25};

// Asks for small pages in [begin, end) of the buffer, from the first whole
// page on: pages already mapped in stay as they are.
void KeepSmallPages(char* buffer, std::size_t begin, std::size_t end) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(buffer + begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(buffer + end) & ~(page - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_NOHUGEPAGE);
}

// Reads `bytes` from the start of the file in pieces of `piece_bytes`, which
// the calling thread and up to threads - 1 helpers take in turn, telling
// `sink` of each piece read. Once a piece fails the others stop; the answer
// is that of the first piece that failed.
int ReadInPieces(int fd, char* buffer, std::size_t bytes, std::size_t piece_bytes, unsigned threads,
                 FileServices::PieceSink& sink) {
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  const std::size_t pieces = bytes == 0 ? 0 : (bytes - 1) / piece_bytes + 1;
  std::atomic<bool> stop{false};
  std::atomic<bool> small_pages{false};
  std::mutex failure_mutex;
  std::size_t failed_piece = kNoPiece;
  int failure = 0;
  ForEachPiece(pieces, threads, [&](std::size_t piece) {
    if (stop.load(std::memory_order_relaxed)) return;
    const std::size_t begin = piece * piece_bytes;
    const std::size_t end = std::min(bytes, begin + piece_bytes);
    const auto prepared_from = std::chrono::steady_clock::now();
    PrepareBuffer(buffer, begin, end);
    if (std::chrono::steady_clock::now() - prepared_from > kSlowPrepare &&
        !small_pages.exchange(true, std::memory_order_relaxed)) {
      KeepSmallPages(buffer, end, bytes);
    }
    const int result = ReadRange(fd, buffer, begin, end);
    if (result != 0) {
      const std::lock_guard lock(failure_mutex);
      if (piece < failed_piece) {
        failed_piece = piece;
        failure = result;
      }
      stop = true;
      return;
    }
    sink.Arrived(piece);
  });
  return failure;
}

// Threads for reading `bytes`: one for each `bytes_per_thread`, within the
// processors the process may run on.
unsigned ReadThreads(std::size_t bytes, std::size_t bytes_per_thread) {
  return static_cast<unsigned>(std::min<std::size_t>(
      {std::max<std::size_t>(1, bytes / bytes_per_thread), UsableProcessors(), kMostReadThreads}));
}

// Reads [begin, end) of the file again and compares it with buffer + begin:
// 0 when equal, kFileChanged when not, or the error of the read.
int CompareRange(int fd, const char* buffer, std::size_t begin, std::size_t end, char* scratch) {
  while (begin < end) {
    const std::size_t want = std::min(end - begin, kCompareBytes);
    const ssize_t got = pread(fd, scratch, want, static_cast<off_t>(begin));
    if (got > 0) {
      const auto length = static_cast<std::size_t>(got);
      if (std::memcmp(scratch, buffer + begin, length) != 0) return FileServices::kFileChanged;
      begin += length;
    } else if (got == 0) {
      return FileServices::kFileChanged;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// The second read of a file read without a lease while it may have been
// written: the first `bytes` of the file are read again and compared with
// `buffer`, and the file must end there. Pieces of kWorkedBytesPerThread are
// taken in turn by the calling thread and its helpers (ForEachPiece), each
// with memory of its own to read into; the answer is 0, kFileChanged, or the
// first error met.
int ReadAgainAndCompare(int fd, const char* buffer, std::size_t bytes) {
  const std::size_t pieces = bytes == 0 ? 0 : (bytes - 1) / kWorkedBytesPerThread + 1;
  std::atomic<int> answer{0};
  ForEachPiece(pieces, ReadThreads(bytes, kWorkedBytesPerThread), [&](std::size_t piece) {
    if (answer.load(std::memory_order_relaxed) != 0) return;
    const std::unique_ptr<char[]> scratch(new (std::nothrow) char[kCompareBytes]);
    const std::size_t begin = piece * kWorkedBytesPerThread;
    const std::size_t end = std::min(bytes, begin + kWorkedBytesPerThread);
    const int result =
        scratch == nullptr ? ENOMEM : CompareRange(fd, buffer, begin, end, scratch.get());
    if (result != 0) {
      int none = 0;
      answer.compare_exchange_strong(none, result, std::memory_order_relaxed);
    }
  });
  if (answer.load() != 0) return answer.load();
  char beyond = 0;
  ssize_t got;
  do {
    got = pread(fd, &beyond, 1, static_cast<off_t>(bytes));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno;
  return got == 0 ? 0 : FileServices::kFileChanged;
}

// Whether the file's content or attributes changed within the last
// kRecentChange, or have times later than now. Every write sets the change
// time (ctime), which, unlike the modification time, nobody can set back.
bool ChangedLately(const struct stat& status) {
  std::int64_t seconds = 0;
  if (const FileServiceHooks hooks_now = Hooks(); hooks_now.now_seconds) {
    seconds = hooks_now.now_seconds();
  } else {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    seconds = static_cast<std::int64_t>(now.tv_sec);
  }
  for (const timespec& time : {status.st_ctim, status.st_mtim}) {
    if (seconds - static_cast<std::int64_t>(time.tv_sec) <= kRecentChange) return true;
  }
  return false;
}

int Fail(int fd, int error) {
  close(fd);
  return error;
}

bool MadeUpByTheKernel(int fd) {
  constexpr decltype(statfs::f_type) kProc = 0x9fa0;
  constexpr decltype(statfs::f_type) kSysfs = 0x62656572;
  struct statfs system {};
  return fstatfs(fd, &system) == 0 && (system.f_type == kProc || system.f_type == kSysfs);
}

// The lease-break time: how long a writer waits for a lease holder before
// the kernel takes the lease away and lets it in. 0 when it cannot be read,
// so that a lease found gone is always taken as a writer let in.
std::chrono::seconds LeaseBreakTime() {
  std::FILE* file = std::fopen("/proc/sys/fs/lease-break-time", "re");
  if (file == nullptr) return std::chrono::seconds(0);
  long seconds = 0;
  if (std::fscanf(file, "%ld", &seconds) != 1 || seconds < 0) seconds = 0;
  std::fclose(file);
  return std::chrono::seconds(seconds);
}

// Watches on open files for writes, truncation, writers closing them and
// changes of their attributes, all on one inotify instance kept for the
// whole process. Destroying an instance that ever had a watch makes the
// kernel wait for a grace period (10-20 ms), which a load must not pay;
// removing a watch from an instance that stays open costs microseconds. The
// process's exit still waits for that grace period (some milliseconds), so
// only files read without a lease are watched.
//
// Threads: Add, Changed and Remove may be called from any thread; mutex_
// guards the instance, the table of watches and the reading of its events.
// The kernel gives one watch descriptor for every watch of the same file, so
// two opens of one file share it: each watch counts its users, and each open
// remembers how many changes its watch had seen when it was added. Events are
// read only under the lock, and each one raises the change count of its
// watch, so every open learns of every change after it began watching,
// whichever thread read the event.
class ChangeWatches {
 public:
  // What an open keeps of its watch; `watch` is -1 when there is none.
  struct Ticket {
    int watch = -1;
    std::uint64_t changes = 0;
  };

  static ChangeWatches& Get() {
    static ChangeWatches watches;
    return watches;
  }

  // Starts watching the open file `fd`. A ticket without a watch when the
  // system gives none (no /proc to name the open file by, no watches left,
  // or no memory for the table).
  Ticket Add(int fd) noexcept {
    const std::lock_guard lock(mutex_);
    if (instance_ < 0) instance_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (instance_ < 0) return {};
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    const int watch = inotify_add_watch(instance_, name, IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
    if (watch < 0) return {};
    // Events that came before this are the other users' (or of a watch that
    // was removed); one that came after inotify_add_watch returned is taken
    // as before the open's own status, which is taken after this.
    ReadEvents();
    try {
      Watch& entry = watches_[watch];
      ++entry.users;
      return {watch, entry.changes};
    } catch (const std::exception&) {
      if (watches_.find(watch) == watches_.end()) inotify_rm_watch(instance_, watch);
      return {};
    }
  }

  // Whether the watched file changed since its ticket was given.
  bool Changed(const Ticket& ticket) noexcept {
    if (ticket.watch < 0) return false;
    const std::lock_guard lock(mutex_);
    ReadEvents();
    const auto found = watches_.find(ticket.watch);
    // The kernel dropped the watch (IN_IGNORED: the file is gone).
    if (found == watches_.end() || found->second.ignored) return true;
    return found->second.changes != ticket.changes;
  }

  // Ends the watch of a ticket; the kernel's watch goes with its last user.
  void Remove(const Ticket& ticket) noexcept {
    if (ticket.watch < 0) return;
    const std::lock_guard lock(mutex_);
    const auto found = watches_.find(ticket.watch);
    if (found == watches_.end() || --found->second.users > 0) return;
    if (!found->second.ignored) inotify_rm_watch(instance_, ticket.watch);
    watches_.erase(found);
  }

  // A child made by fork shares the parent's instance, and the lock may have
  // been held by a thread it does not have: it starts afresh with an
  // instance of its own, made when it first watches a file. Closing its copy
  // of the parent's descriptor leaves the parent's instance as it is.
  void ForgetInChild() noexcept {
    new (&mutex_) std::mutex;
    if (instance_ >= 0) close(instance_);
    instance_ = -1;
    watches_.clear();
  }

 private:
  struct Watch {
    int users = 0;
    std::uint64_t changes = 0;
    bool ignored = false;  // the kernel removed it on its own
  };

  ChangeWatches() {
    pthread_atfork(nullptr, nullptr, [] { Get().ForgetInChild(); });
  }

  // Reads every event that has come and counts it to its watch. With mutex_ held.
  void ReadEvents() noexcept {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = read(instance_, events, sizeof events);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // EAGAIN: nothing more has come
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        inotify_event event;
        std::memcpy(&event, events + at, sizeof event);
        at += static_cast<ssize_t>(sizeof event + event.len);
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          // Events were lost: every watch may have missed one.
          for (auto& [watch, entry] : watches_) ++entry.changes;
          continue;
        }
        const auto found = watches_.find(event.wd);
        if (found == watches_.end()) continue;  // of a watch already removed
        ++found->second.changes;
        if ((event.mask & IN_IGNORED) != 0) found->second.ignored = true;
      }
    }
  }

  std::mutex mutex_;
  int instance_ = -1;
  std::unordered_map<int, Watch> watches_;
};

bool SameContentTimes(const struct stat& before, const struct stat& after) {
  return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
         before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
         before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
         before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// What is known of an open file from Open to Close.
struct OpenState {
  // Made by the kernel as it is read (/proc, /sys): nobody writes it, and its
  // times and size say nothing.
  bool made_up = false;
  bool leased = false;
  // Read without a lease, and changed lately: read twice (see the top).
  bool read_twice = false;
  std::chrono::steady_clock::time_point leased_at;
  ChangeWatches::Ticket watch;
  struct stat opened {};
};

class LinuxFileServices final : public FileServices {
 public:
  int Open(std::string_view native_path, int& handle) override {
    const std::string path(native_path);
    if (path.find('\0') != std::string::npos) return EINVAL;
    int fd;
    do {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;

    struct stat status {};
    if (fstat(fd, &status) != 0) return Fail(fd, errno);
    if (S_ISDIR(status.st_mode)) return Fail(fd, EISDIR);
    // Pipes, sockets and devices have no size to read up to, or never end.
    if (!S_ISREG(status.st_mode)) return Fail(fd, ENOTSUP);

    OpenState state;
    state.made_up = MadeUpByTheKernel(fd);
    if (!state.made_up) {
      const FileServiceHooks test = Hooks();
      // The lease's break signal goes to a thread of its own (mapped_text.h).
      const int lease_error = test.refuse_leases ? ENOLCK : lease::Take(fd);
      if (lease_error == 0) {
        state.leased = true;
        state.leased_at = std::chrono::steady_clock::now();
      } else if (lease_error == EAGAIN) {
        // Somebody has the file open for writing.
        return Fail(fd, ETXTBSY);
      }
      // Any other refusal (not the file's owner, a file system without
      // leases) leaves the file readable, only without keeping writers out,
      // and then it is watched. A leased file needs no watch: while the lease
      // is held no writer gets in, and the kernel takes it away only once a
      // writer has waited the whole lease-break time, which ChangedSinceOpen
      // tells from the lease and the time. Not watching spares the process
      // the grace period the kernel waits for at its exit when an inotify
      // instance ever had a watch, a few milliseconds every load would pay.
      if (!state.leased) state.watch = ChangeWatches::Get().Add(fd);
      if (test.after_watch) test.after_watch(fd);
      // Taken after the watch began: a change after this is seen by the
      // watch, by the times, or by both.
      if (fstat(fd, &state.opened) != 0) {
        const int error = errno;
        ChangeWatches::Get().Remove(state.watch);
        return Fail(fd, error);
      }
      state.read_twice = !state.leased && ChangedLately(state.opened);
    }
    try {
      const std::lock_guard lock(states_mutex_);
      states_[fd] = state;
    } catch (const std::exception&) {
      ChangeWatches::Get().Remove(state.watch);
      lease::Release(fd);
      return Fail(fd, ENOMEM);
    }
    handle = fd;
    return 0;
  }

  int Size(int handle, std::uint64_t& bytes) override {
    struct stat status {};
    if (fstat(handle, &status) != 0) return errno;
    bytes = static_cast<std::uint64_t>(status.st_size);
    // Files the kernel makes up as they are read (/proc, /sys) give a size of
    // 0 or of a page, whatever they hold; their size is what reading gives.
    if (bytes == 0 || State(handle).made_up) bytes = kUnknownSize;
    return 0;
  }

  int Read(int handle, char* buffer, std::size_t bytes) override {
    PrepareBuffer(buffer, 0, bytes);
    return EndRead(handle, ReadRange(handle, buffer, 0, bytes), buffer, bytes);
  }

  int ReadPieces(int handle, char* buffer, std::size_t bytes, std::size_t piece_bytes,
                 PieceSink& sink) override {
    return EndRead(handle,
                   ReadInPieces(handle, buffer, bytes, piece_bytes,
                                ReadThreads(bytes, kWorkedBytesPerThread), sink),
                   buffer, bytes);
  }

  int ReadToEnd(int handle, Block& content, std::size_t& bytes) override {
    bytes = 0;
    std::size_t capacity = kFirstGrowingBytes;
    if (!content.Allocate(capacity)) return EndRead(handle, ENOMEM, nullptr, 0);
    for (;;) {
      if (bytes == capacity) {
        if (capacity > static_cast<std::size_t>(-1) / 2 || !content.Resize(2 * capacity)) {
          return EndRead(handle, ENOMEM, nullptr, 0);
        }
        capacity *= 2;
      }
      const ssize_t got =
          read(handle, content.as<char>() + bytes, std::min(capacity - bytes, kMostPerRead));
      if (got > 0) {
        bytes += static_cast<std::size_t>(got);
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        return EndRead(handle, errno, nullptr, 0);
      }
    }
    return EndRead(handle, 0, content.as<char>(), bytes);
  }

  int Map(int handle, std::uint64_t size, std::unique_ptr<MappedText>& mapped) override {
    const OpenState state = State(handle);
    if (!state.leased || state.made_up) return ENOLCK;
    int error = 0;
    mapped = MappedText::Map(handle, size, error);
    return mapped != nullptr ? 0 : error;
  }

  void Close(int handle) noexcept override {
    // Without a lease, or once a read or a mapping took it over, this does nothing.
    lease::Release(handle);
    {
      const std::lock_guard lock(states_mutex_);
      const auto found = states_.find(handle);
      if (found != states_.end()) {
        ChangeWatches::Get().Remove(found->second.watch);
        states_.erase(found);
      }
    }
    close(handle);
  }

  std::string FullPath(std::string_view native_path) override {
    std::string current(256, '\0');
    while (getcwd(current.data(), current.size()) == nullptr) {
      // Without a current folder (it was removed) a relative path stays as given.
      if (errno != ERANGE) {
        return native_path.starts_with('/') ? FullPathOf(native_path, "/")
                                            : std::string(native_path);
      }
      current.resize(current.size() * 2);
    }
    current.resize(std::strlen(current.c_str()));
    return FullPathOf(native_path, current);
  }

  std::string ErrorText(int error) override {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c_locale == locale_t{}) return std::string();
    return strerror_l(error, c_locale);
  }

 private:
  OpenState State(int handle) {
    const std::lock_guard lock(states_mutex_);
    const auto found = states_.find(handle);
    return found != states_.end() ? found->second : OpenState{};
  }

  // Whether the file may have changed since Open: the watch saw something,
  // its size or times are not those of then, or its lease was taken away
  // after a writer had waited the whole lease-break time, so that the writer
  // went ahead during the read.
  bool ChangedSinceOpen(int handle) {
    const OpenState state = State(handle);
    if (state.made_up) return false;
    // A write call in progress holds the file's inode lock from before it
    // copies its first byte until after its last, and only then tells
    // inotify; looking for data takes that lock shared on the local file
    // systems (ext4, xfs, btrfs, tmpfs), so this waits for a write that is
    // under way (one stalled mid-copy on a loaded machine), and a read after
    // it sees the whole write. Elsewhere it returns at once.
    if (!state.leased) (void)lseek(handle, 0, SEEK_DATA);
    if (ChangeWatches::Get().Changed(state.watch)) return true;
    struct stat now {};
    if (fstat(handle, &now) != 0 || !SameContentTimes(state.opened, now)) return true;
    if (state.leased && fcntl(handle, F_GETLEASE) != F_RDLCK &&
        std::chrono::steady_clock::now() - state.leased_at >= LeaseBreakTime()) {
      return true;
    }
    return false;
  }

  // The answer of a read that gave `result`, once the `bytes` of the content
  // are in `buffer`: a change meanwhile turns a success into kFileChanged,
  // and so does a second read that differs, where the file is read twice.
  // Then writers may go ahead; without a lease that does nothing.
  int EndRead(int handle, int result, char* buffer, std::size_t bytes) {
    if (result == 0) {
      if (const FileServiceHooks test = Hooks(); test.after_first_read) {
        test.after_first_read(buffer, bytes);
      }
    }
    if (result == 0 && ChangedSinceOpen(handle)) result = kFileChanged;
    if (result == 0 && State(handle).read_twice) {
      result = ReadAgainAndCompare(handle, buffer, bytes);
      if (result == 0 && ChangedSinceOpen(handle)) result = kFileChanged;
    }
    lease::Release(handle);
    return result;
  }

  std::mutex states_mutex_;
  std::unordered_map<int, OpenState> states_;
};

}  // namespace

FileServices& SystemFileServices() {
  static LinuxFileServices services;
  return services;
}

void SetFileServiceHooks(FileServiceHooks new_hooks) {
  const bool any = new_hooks.refuse_leases || new_hooks.now_seconds || new_hooks.after_watch ||
                   new_hooks.after_first_read;
  const std::lock_guard lock(hooks_mutex);
  hooks = std::move(new_hooks);
  hooked.store(any, std::memory_order_release);
}

}  // namespace reader
