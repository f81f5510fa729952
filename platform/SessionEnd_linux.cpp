// The end of the session on Linux: SIGTERM and SIGHUP, taken by a handler that
// writes one byte to a pipe, which the loop reads.
//
// Invariants:
// - The handler may run on any thread that does not block the signals, at
//   any moment, also while a SessionEnd is made or goes on another thread.
//   It reads the pipe's write end from `signal_pipe`, a lock-free atomic (no
//   lock, nothing that a signal could interrupt half-done), and touches
//   nothing else but write and errno, which it keeps.
// - `signal_pipe` is set only after the pipe is made, and the handler is
//   installed only after that; it is set back to -1 only after the earlier
//   dispositions are restored.
// - The pipe is never closed: a handler that read `signal_pipe` just before
//   it went back to -1 may still be about to write to that descriptor, and
//   nothing can tell when it is done. Closed, the number could be taken by a
//   file opened meanwhile and get the handler's byte. So a SessionEnd that
//   goes keeps its pipe for the next one, which uses it again; a process
//   holds at most one such pipe, made once (two descriptors, close-on-exec).
// - The notifier and `on_end` live on the user-interface thread only, where
//   the SessionEnd is made and destroyed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>

#include "Guard.h"
#include "SessionEnd.h"

namespace reader::platform {
namespace {

// The write end of the pipe the signal handler writes to; -1 when no
// SessionEnd takes the signals.
std::atomic<int> signal_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");

void OnSignal(int) {
  const int saved = errno;
  const int fd = signal_pipe.load();
  if (fd >= 0) {
    const char byte = 1;
    (void)!write(fd, &byte, 1);
  }
  errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The process's one pipe, made the first time it is needed and never closed
// (see the invariants above). {-1, -1} when it could not be made.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
};
Pipe& ProcessPipe() {
  static std::once_flag made;
  static Pipe pipe;
  std::call_once(made, [] {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) pipe = {ends[0], ends[1]};
  });
  return pipe;
}

void Drain(int read_end) {
  char bytes[16];
  while (read(read_end, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

struct SessionEnd::State {
  struct sigaction previous[std::size(kSignals)] = {};
  bool installed = false;
  std::unique_ptr<QSocketNotifier> notifier;
};

SessionEnd::SessionEnd(std::function<void()> on_end) : state_(std::make_unique<State>()) {
  // One at a time: a second one while the first lives changes nothing.
  if (signal_pipe.load() >= 0) return;
  const Pipe pipe = ProcessPipe();
  if (pipe.read_end < 0) return;
  // A byte an earlier SessionEnd did not read is no end of this one's session.
  Drain(pipe.read_end);
  const int read_end = pipe.read_end;
  state_->notifier = std::make_unique<QSocketNotifier>(read_end, QSocketNotifier::Read);
  QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, state_->notifier.get(),
                   [read_end, on_end = std::move(on_end)] {
                     Drain(read_end);
                     if (on_end) Guarded(on_end);
                   });
  signal_pipe.store(pipe.write_end);
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &action, &state_->previous[i]);
  }
  state_->installed = true;
}

SessionEnd::~SessionEnd() {
  if (state_->installed) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], &state_->previous[i], nullptr);
    }
    signal_pipe.store(-1);
  }
  state_->notifier.reset();
}

}  // namespace reader::platform
