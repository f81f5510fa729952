// reader-copy-floor FILE: the least a private copy of FILE costs, for the
// program's copying load to be held against: the file read with pread into
// fresh anonymous memory, in pieces of 1 MiB that as many threads take in
// turn as the program's load uses (one for each 4 MiB, at most 8, within the
// processors the process may run on). Nothing else is done with the bytes.
//
//   bytes N
//   threads T
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;
constexpr unsigned kMostThreads = 8;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: reader-copy-floor FILE\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(status.st_size);
  void* block = mmap(nullptr, bytes + 1, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  auto* buffer = static_cast<char*>(block);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const unsigned usable =
      sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus)) : 1;
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(
      {std::max<std::size_t>(1, bytes / kBytesPerThread), usable, kMostThreads}));
  const std::size_t pieces = (bytes + kPieceBytes - 1) / kPieceBytes;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (std::size_t piece; (piece = next.fetch_add(1)) < pieces;) {
      std::size_t at = piece * kPieceBytes;
      const std::size_t end = std::min(bytes, at + kPieceBytes);
      while (at < end) {
        const ssize_t got = pread(fd, buffer + at, end - at, static_cast<off_t>(at));
        if (got <= 0) {
          failed = true;
          return;
        }
        at += static_cast<std::size_t>(got);
      }
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failed) {
    std::fputs("read failed\n", stderr);
    return 1;
  }
  std::printf("bytes %zu\nthreads %u\n", bytes, threads);
  return 0;
}
