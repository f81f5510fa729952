// reader-lease-probe FILE: loads FILE into a line list the way the program
// does, then tells what the load costs in memory of the program's own and how
// long a writer that arrives afterwards waits to open the file:
//
//   lines N
//   mapped 0|1          whether the list shows the file straight from the page cache
//   anonymous_kib K     anonymous memory the load added (/proc/self/smaps_rollup)
//   writer_wait_ms X    a writer's open of FILE, made by a child process
//   unchanged 0|1       the list still holds the same lines after the writer
//
// The writer opens FILE for writing and closes it without changing it.
//
// reader-lease-probe --hold FILE: loads FILE, prints "loaded N mapped M" and
// waits for a line on standard input (meanwhile it may be stopped and the
// file cut by another process); then reads every byte of every line and
// prints "read N lines, B bytes, E empty". A process that gets this far took
// no signal from the pages it showed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "errors.h"
#include "line_list.h"

namespace {

long long AnonymousKib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Anonymous:", 0) == 0) return std::stoll(line.substr(10));
  }
  return -1;
}

// A cheap fingerprint of every line: lengths and a few bytes of each.
std::uint64_t Fingerprint(const reader::LineList& list) {
  std::uint64_t sum = 1469598103934665603ULL;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const std::string_view line = list.LineAt(i);
    sum = (sum ^ line.size()) * 1099511628211ULL;
    if (!line.empty()) sum = (sum ^ static_cast<unsigned char>(line.back())) * 1099511628211ULL;
  }
  return sum;
}

// Loads `path`, waits for a line on standard input, then reads all lines.
int Hold(const char* path) {
  reader::LineList list;
  try {
    list.LoadFromFile(path);
  } catch (const reader::Exception& error) {
    std::fprintf(stderr, "%s: %s\n", error.ClassName(), error.Message().c_str());
    return 1;
  }
  std::printf("loaded %d mapped %d\n", list.Count(), list.Store().Mapped() ? 1 : 0);
  std::fflush(stdout);
  char go[16];
  if (std::fgets(go, sizeof go, stdin) == nullptr) return 1;
  std::uint64_t bytes = 0;
  std::uint64_t sum = 0;
  std::int32_t empty = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const std::string_view line = list.LineAt(i);
    bytes += line.size();
    empty += line.empty() ? 1 : 0;
    for (const char byte : line) sum += static_cast<unsigned char>(byte);
  }
  std::printf("read %d lines, %llu bytes, %d empty, sum %llu\n", list.Count(),
              static_cast<unsigned long long>(bytes), empty, static_cast<unsigned long long>(sum));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return Hold(argv[2]);
  if (argc != 2) {
    std::fputs("usage: reader-lease-probe [--hold] FILE\n", stderr);
    return 2;
  }
  const char* path = argv[1];
  reader::LineList list;
  const long long before = AnonymousKib();
  try {
    list.LoadFromFile(path);
  } catch (const reader::Exception& error) {
    std::fprintf(stderr, "%s: %s\n", error.ClassName(), error.Message().c_str());
    return 1;
  }
  const long long after = AnonymousKib();
  const std::uint64_t fingerprint = Fingerprint(list);

  int report[2];
  if (pipe(report) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(report[0]);
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    const std::chrono::duration<double, std::milli> waited =
        std::chrono::steady_clock::now() - start;
    if (fd >= 0) close(fd);
    const double ms = fd >= 0 ? waited.count() : -1.0;
    _exit(write(report[1], &ms, sizeof ms) == sizeof ms ? 0 : 1);
  }
  close(report[1]);
  double waited_ms = -1;
  if (read(report[0], &waited_ms, sizeof waited_ms) != sizeof waited_ms) waited_ms = -1;
  int status = 0;
  waitpid(child, &status, 0);

  std::printf("lines %d\nmapped %d\nanonymous_kib %lld\nwriter_wait_ms %.1f\nunchanged %d\n",
              list.Count(), list.Store().Mapped() ? 1 : 0, after - before, waited_ms,
              Fingerprint(list) == fingerprint ? 1 : 0);
  return 0;
}
