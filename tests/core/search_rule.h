// The find rule written the plainest way, line by line and character by
// character: what the search tests and the search fuzz target hold FindLine
// against. Its character rule is written out here again, byte class by byte
// class, rather than taken from the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "line_store.h"
#include "search.h"

namespace reader::rule {

inline bool In(unsigned char b, unsigned low, unsigned high) { return b >= low && b <= high; }

// The length of the character that starts at `at` in `line`.
inline std::size_t CharLength(std::string_view line, std::size_t at, CharRule rule) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[at + i]); };
  const std::size_t left = line.size() - at;
  if (rule == CharRule::kUtf8) {
    // Well-formed sequences from the table of the Unicode standard.
    struct Form {
      unsigned lead_low, lead_high, second_low, second_high;
      std::size_t length;
    };
    static constexpr Form kForms[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (const Form& form : kForms) {
      if (!In(byte(0), form.lead_low, form.lead_high)) continue;
      if (left < form.length || !In(byte(1), form.second_low, form.second_high)) return 1;
      for (std::size_t i = 2; i < form.length; ++i) {
        if (!In(byte(i), 0x80, 0xBF)) return 1;
      }
      return form.length;
    }
    return 1;
  }
  if (!In(byte(0), 0x81, 0xFE) || left < 2) return 1;
  const bool gb18030 = rule == CharRule::kGb18030;
  if (In(byte(1), 0x40, 0x7E) || In(byte(1), 0x80, gb18030 ? 0xFF : 0xFE)) return 2;
  if (gb18030 && left >= 4 && In(byte(1), 0x30, 0x39) && In(byte(2), 0x81, 0xFE) &&
      In(byte(3), 0x30, 0x39)) {
    return 4;
  }
  return 1;
}

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `needle` occurs in `line` as whole characters of the line, a
// character of one byte compared without case where the request says so.
inline bool LineHas(std::string_view line, const SearchRequest& request) {
  const std::string_view needle = request.needle;
  for (std::size_t at = 0; at < line.size(); at += CharLength(line, at, request.rule)) {
    if (line.size() - at < needle.size()) return false;
    std::size_t pos = at;
    bool same = true;
    while (same && pos < at + needle.size()) {
      const std::size_t length = CharLength(line, pos, request.rule);
      if (pos + length > at + needle.size()) {
        same = false;
      } else if (length == 1 && !request.match_case) {
        same = Lower(line[pos]) == Lower(needle[pos - at]);
      } else {
        same = line.substr(pos, length) == needle.substr(pos - at, length);
      }
      pos += length;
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
