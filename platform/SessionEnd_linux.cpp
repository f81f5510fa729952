/*
 * Carries a signal into the Qt event loop through a pipe. The handler writes one byte to the write
 * end; a notifier on the read end then empties the pipe and runs the callback from the loop. The
 * global write descriptor also marks that an instance is active.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <iterator>

#include "Guard.h"
#include "SessionEnd.h"

namespace reader::platform {
namespace {

// The write end of the pipe the signal handler writes to; -1 when none.
volatile sig_atomic_t signal_pipe = -1;

// Restricted to async-signal-safe calls; errno is restored because the interrupted code may still
// read it.
void OnSignal(int) {
  const int saved = errno;
  const int fd = signal_pipe;
  if (fd >= 0) {
    const char byte = 1;
    (void)!write(fd, &byte, 1);
  }
  errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP};

}  // namespace

struct SessionEnd::State {
  int pipe[2] = {-1, -1};
  struct sigaction previous[std::size(kSignals)] = {};
  bool installed = false;
  std::unique_ptr<QSocketNotifier> notifier;
};

SessionEnd::SessionEnd(std::function<void()> on_end) : state_(std::make_unique<State>()) {
  // One at a time: a second one while the first lives changes nothing.
  if (signal_pipe >= 0 || pipe2(state_->pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  const int read_end = state_->pipe[0];
  state_->notifier = std::make_unique<QSocketNotifier>(read_end, QSocketNotifier::Read);
  QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, state_->notifier.get(),
                   [read_end, on_end = std::move(on_end)] {
                     char bytes[16];
                     // Signals that queued several bytes give one call; the non-blocking read
                     // fails once the pipe is empty.
                     while (read(read_end, bytes, sizeof bytes) > 0) {
                     }
                     if (on_end) Guarded(on_end);
                   });
  // Set before the handlers are installed, so the first signal already finds the pipe.
  signal_pipe = state_->pipe[1];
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
  // An instance that installed nothing must leave the active one's handlers and pipe alone.
  if (state_->installed) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], &state_->previous[i], nullptr);
    }
    signal_pipe = -1;
  }
  state_->notifier.reset();
  for (const int fd : state_->pipe) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace reader::platform
