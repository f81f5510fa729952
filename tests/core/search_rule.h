// The find rule written the plainest way, line by line and character by
// character: what the search tests and the search fuzz target hold FindLine
// against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "line_store.h"
#include "search.h"

namespace reader::rule {

// The length of the character that starts at `at` in `line`.
inline std::size_t CharLength(std::string_view line, std::size_t at, CharRule rule) {
  const auto b = static_cast<unsigned char>(line[at]);
  const bool lead = b >= 0x81 && b <= 0xFE;
  if (rule == CharRule::kUtf8 || !lead) return 1;
  if (rule == CharRule::kGb18030 && at + 1 < line.size()) {
    const auto second = static_cast<unsigned char>(line[at + 1]);
    if (second >= 0x30 && second <= 0x39) return 4;
  }
  return 2;
}

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `needle` occurs in `line` starting on one of its characters.
inline bool LineHas(std::string_view line, const SearchRequest& request) {
  const std::string_view needle = request.needle;
  for (std::size_t at = 0; at < line.size(); at += CharLength(line, at, request.rule)) {
    const auto b = static_cast<unsigned char>(line[at]);
    if (request.rule == CharRule::kUtf8 && b >= 0x80 && b <= 0xBF) continue;
    if (line.size() - at < needle.size()) return false;
    bool same = true;
    for (std::size_t i = 0; i < needle.size() && same; ++i) {
      same =
          request.match_case ? line[at + i] == needle[i] : Lower(line[at + i]) == Lower(needle[i]);
    }
    if (same) return true;
  }
  return false;
}

// The line FindLine should find, or kSearchNotFound.
inline std::int32_t FindLine(const LineStore& store, const SearchRequest& request) {
  if (request.from < 0 || request.from >= store.Count()) return kSearchNotFound;
  const std::int32_t step = request.down ? 1 : -1;
  for (std::int32_t i = request.from; i >= 0 && i < store.Count(); i += step) {
    if (LineHas(store.Line(i), request)) return i;
  }
  return kSearchNotFound;
}

}  // namespace reader::rule
