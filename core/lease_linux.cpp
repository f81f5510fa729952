// Read leases on Linux (mapped_text.h): fcntl with F_SETSIG, F_SETLEASE and
// F_SETOWN_EX. Their breaks are heard by the lease watcher
// (lease_watcher_linux.cpp).
//
// Take, Release and Held run on the caller's thread (the loading one).
#include <fcntl.h>

#include <cerrno>
#include <new>

#include "lease_watcher.h"
#include "mapped_text.h"

namespace reader::lease {

int Take(int fd) noexcept {
  Watcher& watcher = ProcessLeaseWatcher();
  if (!watcher.Start()) return ENOLCK;
  if (fcntl(fd, F_SETSIG, watcher.Signal()) != 0) return errno;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno;
  f_owner_ex owner{F_OWNER_TID, watcher.Thread()};
  if (fcntl(fd, F_SETOWN_EX, &owner) != 0) {
    const int error = errno;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return error;
  }
  auto* entry = new (std::nothrow) Watcher::Entry;
  if (entry == nullptr) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return ENOMEM;
  }
  entry->fd = fd;
  watcher.Add(entry);
  // A break between taking the lease and naming the thread went astray:
  // Held asks the lease itself.
  return 0;
}

void Release(int fd) noexcept {
  Watcher& watcher = ProcessLeaseWatcher();
  Watcher::Entry* entry = watcher.Find(fd);
  if (entry == nullptr) return;
  watcher.Remove(entry);
  fcntl(fd, F_SETLEASE, F_UNLCK);
  delete entry;
}

bool Held(int fd) noexcept {
  Watcher& watcher = ProcessLeaseWatcher();
  Watcher::Entry* entry = watcher.Find(fd);
  return entry != nullptr && watcher.Held(entry);
}

}  // namespace reader::lease
