// Small Linux file helpers shared by the core's *_linux.cpp files: a full
// positioned read, the whole of a small kernel file, the lease-break time and
// what kind of file system holds an open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reader::io {

// What ReadAt answers when the file ends before all the bytes asked for.
constexpr int kEnded = -1;

// Reads `bytes` of the open file `fd` from `offset` into `to` with pread, in
// calls of at most 1 GiB (one call delivers a little under 2 GiB at most),
// again after EINTR: 0 when every byte came, kEnded when the file ends
// first, otherwise the errno value of the failed call. Any thread.
int ReadAt(int fd, char* to, std::uint64_t offset, std::size_t bytes) noexcept;

// The whole of a small text file, as the kernel's files under /proc and /sys
// are: false (with `text` empty) when it cannot be opened or read, or memory
// for it runs out. Any thread; never throws.
bool ReadSmallFile(const std::string& path, std::string& text) noexcept;

// The kernel's lease-break time (/proc/sys/fs/lease-break-time): how long a
// writer waits for a lease's holder before the kernel takes the lease away
// and lets it in. 0 when it cannot be read.
long LeaseBreakSeconds() noexcept;

// What an open file's file system says of its content.
enum class FileSystemKind : std::uint8_t {
  // Local disks and memory (ext4, xfs, btrfs, tmpfs, ...): the page cache
  // holds the file's truth.
  kLocal,
  // /proc and /sys: the kernel makes the content up as it is read, and its
  // size and times say nothing.
  kMadeUp,
  // Anything else (network, FUSE, overlay), and a file system fstatfs
  // cannot tell.
  kOther,
};
FileSystemKind KindOf(int fd) noexcept;

}  // namespace reader::io
