/*
 * Passes a caught exception to the installed handler, or prints it to stderr when none is
 * installed or one is already running.
 */
#include "Guard.h"

#include <cstdio>
#include <new>

#include "errors.h"

namespace reader::platform {
namespace {

ErrorHandler& Handler() {
  static ErrorHandler handler;
  return handler;
}

bool showing = false;

void WriteToStderr(std::exception_ptr error) noexcept {
  try {
    // Rethrown because an exception_ptr shows its type only to a catch clause.
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error: unknown exception\n");
  }
}

}  // namespace

void SetErrorHandler(ErrorHandler handler) { Handler() = std::move(handler); }

void HandleError(std::exception_ptr error) noexcept {
  if (showing || !Handler()) {
    WriteToStderr(error);
    return;
  }
  showing = true;
  try {
    Handler()(error);
  } catch (...) {
    WriteToStderr(std::current_exception());
  }
  // Reached even when the handler threw; left set, it would send later errors to stderr.
  showing = false;
}

}  // namespace reader::platform
