// Errors never cross Qt's event and signal code: every handler of ours runs
// inside Guarded, which hands anything it throws to the program's error
// display (set by the application object) and returns normally.
#pragma once

#include <exception>
#include <functional>

namespace reader::platform {

using ErrorHandler = std::function<void(std::exception_ptr)>;

// Installs the error display; the default writes the message to stderr.
void SetErrorHandler(ErrorHandler handler);
// Shows one error. Never throws; an error raised while an error is being
// shown is written to stderr instead of being shown again.
void HandleError(std::exception_ptr error) noexcept;

template <typename F>
void Guarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    HandleError(std::current_exception());
  }
}

}  // namespace reader::platform
