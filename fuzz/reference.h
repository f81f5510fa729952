// What the fuzz targets hold the program against: the plain line rule of the
// tests, and a check that stops the run with a message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "line_rule.h"
#include "line_store.h"

namespace reader::fuzz {

// The lines of `bytes` by the plain rule.
inline std::vector<std::string> ReferenceLines(std::string_view bytes) {
  const std::vector<std::string_view> lines = rule::Lines(bytes);
  return {lines.begin(), lines.end()};
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::reader::fuzz::Fail(#condition, __FILE__, __LINE__))

inline bool SameLines(const LineStore& store, const std::vector<std::string>& expected) {
  if (store.Count() != static_cast<std::int32_t>(expected.size())) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (store.Line(static_cast<std::int32_t>(i)) != expected[i]) return false;
  }
  return true;
}

}  // namespace reader::fuzz
