// The end of the user's session as Linux reports it to a program: SIGTERM
// (the session manager or the system shutting down) and SIGHUP (the terminal
// or the session went away). While a SessionEnd lives, either signal runs
// `on_end` from the loop instead of killing the process, so the program ends
// as after a close; when it goes, the earlier handling is back.
#pragma once

#include <functional>
#include <memory>

namespace reader::platform {

class SessionEnd {
 public:
  explicit SessionEnd(std::function<void()> on_end);
  ~SessionEnd();
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace reader::platform
