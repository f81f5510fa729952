// The core's small Linux file helpers (io_linux.h): pread, open, read and
// fstatfs.
#include "io_linux.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

namespace reader::io {
namespace {

constexpr std::size_t kMostPerRead = std::size_t{1} << 30;

}  // namespace

// Asking for zero bytes returns 0 without touching `fd`. On kEnded or an error, the bytes that did
// arrive stay in `to`, and the caller isn't told how many.
int ReadAt(int fd, char* to, std::uint64_t offset, std::size_t bytes) noexcept {
  while (bytes > 0) {
    // A short read is no error: pointer, offset and remainder move on by what came, and the loop
    // asks for the rest. If each call delivers in full, 2.5 GiB takes three: 1, 1 and 0.5 GiB.
    const ssize_t got = pread(fd, to, std::min(bytes, kMostPerRead), static_cast<off_t>(offset));
    if (got > 0) {
      const auto length = static_cast<std::size_t>(got);
      to += length;
      offset += length;
      bytes -= length;
    } else if (got == 0) {
      // kEnded is negative and errno values are positive, so the two can't be confused.
      return kEnded;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

bool ReadSmallFile(const std::string& path, std::string& text) noexcept {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool whole = false;
  // Growing `text` can throw, and an exception leaving a noexcept function would end the process.
  // It is caught here so that the descriptor is still closed below.
  try {
    char chunk[4096];
    for (;;) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // Only a read of 0 bytes proves the end was reached; after an error the part already
        // gathered is dropped.
        whole = got == 0;
        break;
      }
      text.append(chunk, static_cast<std::size_t>(got));
    }
  } catch (const std::exception&) {
    whole = false;
  }
  close(fd);
  if (!whole) text.clear();
  return whole;
}

long LeaseBreakSeconds() noexcept {
  std::string text;
  if (!ReadSmallFile("/proc/sys/fs/lease-break-time", text)) return 0;
  char* end = nullptr;
  const long seconds = std::strtol(text.c_str(), &end, 10);
  // `end` stays at the start when there are no digits. A newline after the number does no harm:
  // "45\n" gives 45, while "0", "-1" and an empty text give 0.
  return end != text.c_str() && seconds > 0 ? seconds : 0;
}

FileSystemKind KindOf(int fd) noexcept {
  struct statfs system {};
  if (fstatfs(fd, &system) != 0) return FileSystemKind::kOther;
  using Type = decltype(statfs::f_type);
  // `type` has the type of `f_type` itself, so the comparison below mixes no widths or signs.
  struct Known {
    Type type;
    FileSystemKind kind;
  };
  constexpr Known kKnown[] = {
      {0xEF53, FileSystemKind::kLocal},       // ext2, ext3, ext4
      {0x58465342, FileSystemKind::kLocal},   // xfs
      {0x9123683E, FileSystemKind::kLocal},   // btrfs
      {0xF2F52010, FileSystemKind::kLocal},   // f2fs
      {0x01021994, FileSystemKind::kLocal},   // tmpfs
      {0x858458F6, FileSystemKind::kLocal},   // ramfs
      {0x3153464A, FileSystemKind::kLocal},   // jfs
      {0x52654973, FileSystemKind::kLocal},   // reiserfs
      {0xCA451A4E, FileSystemKind::kLocal},   // bcachefs
      {0x9FA0, FileSystemKind::kMadeUp},      // proc
      {0x62656572, FileSystemKind::kMadeUp},  // sysfs
  };
  const auto* found = std::find_if(std::begin(kKnown), std::end(kKnown),
                                   [&](const Known& known) { return known.type == system.f_type; });
  return found != std::end(kKnown) ? found->kind : FileSystemKind::kOther;
}

}  // namespace reader::io
