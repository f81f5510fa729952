// The file services on Linux: open, fstat, fcntl leases, inotify watches, pread,
// madvise, close, getcwd and strerror. The only file of the core that opens
// the user's files (the others open only the kernel's, under /proc and /sys).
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
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "change_watches.h"
#include "file_services.h"
#include "io_linux.h"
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
  const int result = io::ReadAt(fd, buffer + begin, begin, end - begin);
  return result == io::kEnded ? FileServices::kFileShrank : result;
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
    const int result = io::ReadAt(fd, scratch, begin, want);
    if (result == io::kEnded) return FileServices::kFileChanged;
    if (result != 0) return result;
    if (std::memcmp(scratch, buffer + begin, want) != 0) return FileServices::kFileChanged;
    begin += want;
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
  const int result = io::ReadAt(fd, &beyond, bytes, 1);
  if (result == io::kEnded) return 0;
  return result == 0 ? FileServices::kFileChanged : result;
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

ChangeWatches& FileWatches() noexcept { return ProcessFileWatches(); }

int Fail(int fd, int error) {
  close(fd);
  return error;
}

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
    state.made_up = io::KindOf(fd) == io::FileSystemKind::kMadeUp;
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
      if (!state.leased) state.watch = FileWatches().Add(fd);
      if (test.after_watch) test.after_watch(fd);
      // Taken after the watch began: a change after this is seen by the
      // watch, by the times, or by both.
      if (fstat(fd, &state.opened) != 0) {
        const int error = errno;
        FileWatches().Remove(state.watch);
        return Fail(fd, error);
      }
      state.read_twice = !state.leased && ChangedLately(state.opened);
    }
    try {
      const std::lock_guard lock(states_mutex_);
      states_[fd] = state;
    } catch (const std::exception&) {
      FileWatches().Remove(state.watch);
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
        FileWatches().Remove(found->second.watch);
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
    if (FileWatches().Changed(state.watch)) return true;
    struct stat now {};
    if (fstat(handle, &now) != 0 || !SameContentTimes(state.opened, now)) return true;
    if (state.leased && fcntl(handle, F_GETLEASE) != F_RDLCK &&
        std::chrono::steady_clock::now() - state.leased_at >=
            std::chrono::seconds(io::LeaseBreakSeconds())) {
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
