// A forked child process for tests that need a second program: one that
// holds a file open for writing, changes it at a given moment, or loads it as
// another user. The test and the child talk over a pipe each way, and every
// wait is bounded, so a child that hangs fails the test instead of holding
// it up: it is killed when its time is over, and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace reader::testing {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

// The time any single wait of a test may take before it counts as hung.
inline constexpr std::chrono::milliseconds kPatience = 20s;

// One end of the two pipes between the test and its child.
class Link {
 public:
  Link(int in, int out) : in_(in), out_(out) {}
  bool Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t put = write(out_, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }
  // The next byte, or 0 when none came within `timeout` or the other side
  // has gone.
  char Receive(std::chrono::milliseconds timeout = kPatience) const {
    char byte = 0;
    if (!Readable(timeout)) return 0;
    for (;;) {
      const ssize_t got = read(in_, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      return got == 1 ? byte : 0;
    }
  }
  // Everything sent until the other side closes its end, or what came within
  // `timeout`.
  std::string ReceiveAll(std::chrono::milliseconds timeout = kPatience) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Readable(left)) return bytes;
      const ssize_t got = read(in_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Whether something came (or the other side has gone) within `timeout`.
  bool Readable(std::chrono::milliseconds timeout) const {
    pollfd ready{in_, POLLIN, 0};
    for (;;) {
      const int result = poll(&ready, 1, static_cast<int>(timeout.count()));
      if (result < 0 && errno == EINTR) continue;
      return result == 1;
    }
  }

 private:
  int in_;
  int out_;
};

class ChildProcess {
 public:
  // Forks a child that runs body(link to the test) and exits with what it
  // returns (0 ends it well). `lifetime` bounds the whole child: past it the
  // child is killed.
  explicit ChildProcess(const std::function<int(const Link&)>& body,
                        std::chrono::milliseconds lifetime = kPatience)
      : lifetime_(lifetime), started_(std::chrono::steady_clock::now()) {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      const int status = body(Link(to_child[0], from_child[1]));
      _exit(status);
    }
    close(to_child[0]);
    close(from_child[1]);
    to_child_ = to_child[1];
    from_child_ = from_child[0];
    if (pid_ < 0) {
      CloseLink();
      pid_ = -1;
    }
  }
  ~ChildProcess() {
    CloseLink();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  Link Talk() const { return Link(from_child_, to_child_); }

  // Closes the test's ends of the pipes, waits for the child to end within
  // what is left of its lifetime, and kills it past that. Its exit status, or
  // -1 when it was killed or did not exit by itself.
  int Finish() {
    CloseLink();
    if (pid_ <= 0) return -1;
    const auto deadline = started_ + lifetime_;
    int status = 0;
    for (;;) {
      const pid_t ended = waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) break;
      if (ended < 0 && errno != EINTR) {
        pid_ = -1;
        return -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(2ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  void CloseLink() {
    if (to_child_ >= 0) close(to_child_);
    if (from_child_ >= 0) close(from_child_);
    to_child_ = from_child_ = -1;
  }

  std::chrono::milliseconds lifetime_;
  std::chrono::steady_clock::time_point started_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

// The body of a child that opens `path` for writing and holds it open until
// the test sends a byte or lets go of the link. It tells 'h' once it holds
// the file, 'x' when the open failed.
inline std::function<int(const Link&)> HoldingOpenForWriting(std::string path) {
  return [path = std::move(path)](const Link& test) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (!test.Send(fd >= 0 ? "h" : "x")) return 1;
    test.Receive();
    return 0;
  };
}

// Runs `rescue` on a thread of its own when Finish has not been called
// within `timeout`: for a call that might wait forever under a fault, such as
// an open of a FIFO waiting for a writer, the rescue ends the wait, and the
// test fails instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(std::function<void()> rescue, std::chrono::milliseconds timeout = kPatience)
      : thread_([this, rescue = std::move(rescue), timeout] {
          std::unique_lock lock(mutex_);
          if (done_changed_.wait_for(lock, timeout, [this] { return done_; })) return;
          rescued_ = true;
          lock.unlock();
          rescue();
        }) {}
  ~Watchdog() {
    if (thread_.joinable()) Finish();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Ends the watch; true when the rescue had to run.
  bool Finish() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
    return rescued_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool rescued_ = false;
  std::thread thread_;
};

// Opens the writing end of the FIFO at `path` without waiting, which lets a
// reader waiting for a writer go on.
inline void ReleaseFifoReader(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

// Turns the calling process (a child) into the user and group "nobody", who
// owns no file of the test's; false when that cannot be done (the test does
// not run as root).
inline bool BecomeNobody() {
  constexpr uid_t kNobody = 65534;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

}  // namespace reader::testing
