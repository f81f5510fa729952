// How many leases the kernel's lock list (/proc/locks) shows on a file.
//
// The list is made afresh for every read(): one read gives the locks of one
// moment, but the next read goes on by position in a list that other
// processes' locks have shifted meanwhile, so a listing that took several
// reads can show one lease twice or leave one out. (Measured on one process
// holding one lease while others took and dropped theirs: a third of such
// listings were wrong.) So a listing counts only when it came in one read and
// the next read found nothing more. A list too long for one read (it comes a
// page at a time) counts when two listings in a row are alike; that is only
// as good as the list is still, and while other processes take and drop
// leases it can be wrong.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace reader {

// The leases listed on the file at `path`; -1 when the file or the list
// cannot be read, or no listing could be trusted within ten seconds.
inline int LeasesOn(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return -1;
  // As the list names a file: device numbers in hexadecimal, then the inode.
  char name[64];
  std::snprintf(name, sizeof name, " %02x:%02x:%llu ", major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  const std::string inode = name;
  const auto count = [&](const std::string& listing) {
    int leases = 0;
    for (std::size_t begin = 0; begin < listing.size();) {
      std::size_t end = listing.find('\n', begin);
      if (end == std::string::npos) end = listing.size();
      const std::string line = listing.substr(begin, end - begin);
      if (line.find("LEASE") != std::string::npos && line.find(inode) != std::string::npos)
        ++leases;
      begin = end + 1;
    }
    return leases;
  };

  const auto long_list = static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 2;
  std::vector<char> buffer(std::size_t{1} << 16);
  std::string previous;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::string listing;
    std::size_t reads = 0;
    std::size_t first = 0;
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        close(fd);
        return -1;
      }
      if (got == 0) break;
      if (reads++ == 0) first = static_cast<std::size_t>(got);
      listing.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(fd);
    if (reads <= 1) return count(listing);
    // A short list that took more reads grew while it was read: read it again.
    if (first < long_list) continue;
    if (listing == previous) return count(listing);
    previous = std::move(listing);
  }
  return -1;
}

}  // namespace reader
