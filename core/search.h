// Finding the lines that hold a text: the find box's search over a line store.
//
// A line matches when the needle occurs in it as whole characters of that
// line: starting and ending on character boundaries, counted from the line's
// start by the encoding's character rule (char_rule.h). Without match_case
// only ASCII letters that are characters of one byte fold; every byte of a
// longer character is compared exactly. The store must not change while a
// search runs on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "char_rule.h"
#include "line_store.h"

namespace reader {

struct SearchRequest {
  std::string_view needle;  // bytes in the current encoding; never empty; holds no CR, LF or NUL
  bool match_case = true;   // false: only ASCII letters fold
  bool down = true;         // true: lines from, from+1, ...; false: from, from-1, ...
  CharRule rule = CharRule::kDoubleByte;
  std::int32_t from =
      0;  // first line looked at (inclusive); callers pass selection+1 / selection-1
};

// Shared with the window while a search runs: the window sets `cancel`, reads `bytes_done`
// (relaxed atomics; written by the worker threads, read by the UI thread's progress timer).
struct SearchControl {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> bytes_done{0};
};

inline constexpr std::int32_t kSearchNotFound = -1;
inline constexpr std::int32_t kSearchCancelled = -2;

// Blocking; runs on the caller's thread plus up to `threads`-1 workers (0: one per processor).
// Returns the matching line (down: the first at or after `from`; up: the last at or before
// `from`), kSearchNotFound, or kSearchCancelled. No copy of the text, no per-line allocation.
std::int32_t FindLine(const LineStore& store, const SearchRequest& request, SearchControl& control,
                      unsigned threads = 0);

// The bytes FindLine will scan for `request` (for a progress bar): from `from` to the end (down)
// or to the start (up).
std::uint64_t SearchBytes(const LineStore& store, const SearchRequest& request);

}  // namespace reader
