// The file services on Linux: open, fstat, pread, close, getcwd and strerror.
// The only file of the core that opens files.
//
// Keeping writers out while a file is read is done with a read lease: the
// kernel grants it only while nobody has the file open for writing, and while
// it is held a writer's open waits (up to /proc/sys/fs/lease-break-time) until
// the lease is given back, which Read does as soon as the content is in.
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "file_services.h"

namespace reader {
namespace {

// One read call delivers at most a little under 2 GiB; ask for 1 GiB at a time.
constexpr std::size_t kMostPerRead = std::size_t{1} << 30;
// Copying from the page cache into fresh memory is bound by one core's speed
// (faulting the pages in, then copying): large files are read in pieces, each
// by a thread of its own, which is four to five times as fast.
constexpr std::size_t kPieceBytes = std::size_t{32} << 20;
constexpr unsigned kMostReadThreads = 8;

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

// Reads `bytes` from the start of the file, in pieces on up to
// kMostReadThreads threads; the answer is that of the first piece that failed.
int ReadWhole(int fd, char* buffer, std::size_t bytes) {
  const std::size_t pieces = std::max<std::size_t>(1, bytes / kPieceBytes);
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
      {pieces, std::max(std::thread::hardware_concurrency(), 1U), kMostReadThreads}));
  if (threads <= 1) return ReadRange(fd, buffer, 0, bytes);
  std::vector<int> results(threads, 0);
  const std::size_t share = (bytes / threads + 4095) & ~std::size_t{4095};
  const auto read_share = [&](unsigned i) {
    const std::size_t begin = std::min(bytes, i * share);
    results[i] = ReadRange(fd, buffer, begin, std::min(bytes, begin + share));
  };
  std::vector<std::thread> helpers;
  unsigned next = 1;
  try {
    helpers.reserve(threads - 1);
    for (; next < threads; ++next) helpers.emplace_back(read_share, next);
  } catch (const std::exception&) {
    // Shares no helper took are read here.
  }
  read_share(0);
  for (; next < threads; ++next) read_share(next);
  for (std::thread& helper : helpers) helper.join();
  for (const int result : results) {
    if (result != 0) return result;
  }
  return 0;
}

int Fail(int fd, int error) {
  close(fd);
  return error;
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
    return 0;
  }

  int Read(int handle, char* buffer, std::size_t bytes) override {
    const int result = ReadWhole(handle, buffer, bytes);
    // Writers may go ahead now; without a lease this does nothing.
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
