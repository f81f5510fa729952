// The file services on Linux: open, fstat, pread, madvise, close, getcwd and
// strerror.
// The only file of the core that opens files.
//
// Keeping writers out while a file is read is done with a read lease: the
// kernel grants it only while nobody has the file open for writing, and while
// it is held a writer's open waits (up to /proc/sys/fs/lease-break-time) until
// the lease is given back, which Read does as soon as the content is in.
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "file_services.h"
#include "pieces.h"
#include "processors.h"

namespace reader {
namespace {

// One read call delivers at most a little under 2 GiB; ask for 1 GiB at a time.
constexpr std::size_t kMostPerRead = std::size_t{1} << 30;
// Copying from the page cache into fresh memory is bound by one core's speed
// (faulting the pages in, then copying): large files are read in pieces on
// several threads, which is four to five times as fast. A plain read takes a
// thread for each kPieceBytes; one whose pieces are worked on as they come in
// has more to do for each byte and takes one for each kWorkedBytesPerThread.
constexpr std::size_t kPieceBytes = std::size_t{32} << 20;
constexpr std::size_t kWorkedBytesPerThread = std::size_t{4} << 20;
constexpr unsigned kMostReadThreads = 8;
constexpr std::size_t kNoPiece = static_cast<std::size_t>(-1);

// A writer that opens a leased file makes the kernel signal the lease holder
// with SIGIO, whose default action ends the process. The program has no use
// for the signal (it gives the lease back when its read is done, not when
// asked), so unless somebody handles SIGIO it is ignored.
void IgnoreLeaseBreakSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGIO, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGIO, &ignore, nullptr);
  });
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
// do not know the request, and the read then faults them in itself.
void PrepareBuffer(char* buffer, std::size_t begin, std::size_t end) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(buffer + begin) & ~(page - 1);
  const std::uintptr_t last =
      (reinterpret_cast<std::uintptr_t>(buffer + end) + page - 1) & ~(page - 1);
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

// Reads `bytes` from the start of the file in pieces of `piece_bytes`, which
// the calling thread and up to threads - 1 helpers take in turn, telling
// `sink` (when given) of each piece read. Once a piece fails the others stop;
// the answer is that of the first piece that failed.
int ReadInPieces(int fd, char* buffer, std::size_t bytes, std::size_t piece_bytes, unsigned threads,
                 FileServices::PieceSink* sink) {
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  const std::size_t pieces = bytes == 0 ? 0 : (bytes - 1) / piece_bytes + 1;
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  std::size_t failed_piece = kNoPiece;
  int failure = 0;
  ForEachPiece(pieces, threads, [&](std::size_t piece) {
    if (stop.load(std::memory_order_relaxed)) return;
    const std::size_t begin = piece * piece_bytes;
    const std::size_t end = std::min(bytes, begin + piece_bytes);
    PrepareBuffer(buffer, begin, end);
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
    if (sink != nullptr) sink->Arrived(piece);
  });
  return failure;
}

// Threads for reading `bytes`: one for each `bytes_per_thread`, within the
// processors the process may run on.
unsigned ReadThreads(std::size_t bytes, std::size_t bytes_per_thread) {
  return static_cast<unsigned>(std::min<std::size_t>(
      {std::max<std::size_t>(1, bytes / bytes_per_thread), UsableProcessors(), kMostReadThreads}));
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

// The bytes a file gives when read to its end, up to kMostMeasured.
int MeasureByReading(int fd, std::uint64_t& bytes) {
  constexpr std::uint64_t kMostMeasured = std::uint64_t{64} << 20;
  char scratch[65536];
  bytes = 0;
  while (bytes < kMostMeasured) {
    const ssize_t got = pread(fd, scratch, sizeof scratch, static_cast<off_t>(bytes));
    if (got > 0) {
      bytes += static_cast<std::uint64_t>(got);
    } else if (got == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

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

    IgnoreLeaseBreakSignal();
    if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN) {
      // Somebody has the file open for writing.
      return Fail(fd, ETXTBSY);
    }
    // Any other refusal (not the file's owner, a file system without leases)
    // leaves the file readable, only without keeping writers out.
    handle = fd;
    return 0;
  }

  int Size(int handle, std::uint64_t& bytes) override {
    struct stat status {};
    if (fstat(handle, &status) != 0) return errno;
    bytes = static_cast<std::uint64_t>(status.st_size);
    // Files the kernel makes up as they are read (/proc, /sys) give a size of
    // 0 or of a page, whatever they hold; their size is what reading gives.
    if (bytes == 0 || MadeUpByTheKernel(handle)) return MeasureByReading(handle, bytes);
    return 0;
  }

  int Read(int handle, char* buffer, std::size_t bytes) override {
    const int result =
        ReadInPieces(handle, buffer, bytes, kPieceBytes, ReadThreads(bytes, kPieceBytes), nullptr);
    // Writers may go ahead now; without a lease this does nothing.
    fcntl(handle, F_SETLEASE, F_UNLCK);
    return result;
  }

  int ReadPieces(int handle, char* buffer, std::size_t bytes, std::size_t piece_bytes,
                 PieceSink& sink) override {
    const int result = ReadInPieces(handle, buffer, bytes, piece_bytes,
                                    ReadThreads(bytes, kWorkedBytesPerThread), &sink);
    fcntl(handle, F_SETLEASE, F_UNLCK);
    return result;
  }

  void Close(int handle) noexcept override { close(handle); }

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
};

}  // namespace

FileServices& SystemFileServices() {
  static LinuxFileServices services;
  return services;
}

}  // namespace reader
