// What the fuzz targets hold the program against: the line rule written the
// plainest way, and a check that stops the run with a message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "line_store.h"

namespace reader::fuzz {

// The text ends at its first NUL; a line ends at CR LF, CR or LF; a line end
// at the very end of the text adds no empty line.
inline std::vector<std::string> ReferenceLines(std::string_view bytes) {
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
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
