// The change watches on Linux (change_watches.h): inotify.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "change_watches.h"

namespace reader {

ChangeWatches::~ChangeWatches() {
  if (instance_ >= 0) close(instance_);
}

ChangeWatches::Ticket ChangeWatches::Add(int fd) noexcept {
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

bool ChangeWatches::Changed(const Ticket& ticket) noexcept {
  if (ticket.watch < 0) return false;
  const std::lock_guard lock(mutex_);
  ReadEvents();
  const auto found = watches_.find(ticket.watch);
  // The kernel dropped the watch (IN_IGNORED: the file is gone).
  if (found == watches_.end() || found->second.ignored) return true;
  return found->second.changes != ticket.changes;
}

void ChangeWatches::Remove(const Ticket& ticket) noexcept {
  if (ticket.watch < 0) return;
  const std::lock_guard lock(mutex_);
  const auto found = watches_.find(ticket.watch);
  if (found == watches_.end() || --found->second.users > 0) return;
  if (!found->second.ignored) inotify_rm_watch(instance_, ticket.watch);
  watches_.erase(found);
}

void ChangeWatches::ForgetInChild() noexcept {
  new (&mutex_) std::mutex;
  if (instance_ >= 0) close(instance_);
  instance_ = -1;
  watches_.clear();
}

// Reads every event that has come and counts it to its watch. With mutex_ held.
void ChangeWatches::ReadEvents() noexcept {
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

}  // namespace reader
