// The reading view's filter: every line of a store that holds a text or a
// regular expression, found by worker threads. The result is the matching
// line indices in rising order, 4 bytes a matching line, kept in pieces of
// one range of lines each so that no piece is ever copied into a larger one.
//
// Like the find, a match counts only where it starts on a character boundary
// of its line, and without match_case only the one-byte ASCII letters fold.
// The store must not change while a filter runs on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "line_store.h"
#include "regex_pcre2.h"
#include "search.h"

namespace reader {

struct FilterRequest {
  // A literal text, in the lines' encoding; not empty; no CR, LF or NUL.
  // Unused when `regex` is set.
  std::string_view needle;
  bool match_case = true;
  CharRule rule = CharRule::kDoubleByte;
  const LineRegex* regex = nullptr;  // a pattern in place of the text
};

// Shared with the window while a filter runs: the window sets `cancel` and
// reads `lines_done` (relaxed atomics; written by the workers).
struct FilterControl {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> lines_done{0};
};

class MatchedLines {
 public:
  MatchedLines() = default;
  std::int32_t Count() const noexcept { return ends_.empty() ? 0 : ends_.back(); }
  // The `k`th matching line, 0 <= k < Count().
  std::int32_t At(std::int32_t k) const noexcept;
  // The position of the first matching line at or after `line`; Count()
  // when there is none.
  std::int32_t LowerBound(std::int32_t line) const noexcept;
  // Bytes held for the line indices.
  std::size_t Bytes() const noexcept;
  // Lines listed although PCRE2 gave up on them before it could tell (a
  // pattern that backtracks past its limits): shown rather than hidden, and
  // counted so that the window can say so.
  std::int32_t Undecided() const noexcept { return undecided_; }

 private:
  friend std::optional<MatchedLines> FilterLines(const LineStore&, const FilterRequest&,
                                                 FilterControl&, unsigned);
  std::vector<std::vector<std::int32_t>> pieces_;
  std::vector<std::int32_t> ends_;  // ends_[p]: the matches in pieces 0..p
  std::int32_t undecided_ = 0;
};

// Blocking; runs on the caller's thread plus up to `threads`-1 workers (0: one
// per usable processor). None when cancelled.
std::optional<MatchedLines> FilterLines(const LineStore& store, const FilterRequest& request,
                                        FilterControl& control, unsigned threads = 0);

// Whether one line matches `request` (the rule the filter applies to each
// line; a reference for tests and for a single line).
bool LineMatches(std::string_view line, const FilterRequest& request);

// The find over lines with a text or a pattern: the first matching line at
// or after `from` going down, the last at or before it going up; or
// kSearchNotFound, or kSearchCancelled once control.cancel is set (the bytes
// of the lines looked at are added to control.bytes_done). Blocking,
// on the caller's thread plus up to `threads`-1 workers (0: one per usable
// processor), which stop at the nearest range of lines that holds a match.
std::int32_t FindMatchingLine(const LineStore& store, const FilterRequest& request, bool down,
                              std::int32_t from, SearchControl& control, unsigned threads = 0);

struct Needle;

// Where `request` matches inside one line, one match after another (to show
// them): one per thread, as it keeps the pattern's match data.
class LineMatcher {
 public:
  explicit LineMatcher(const FilterRequest& request);
  ~LineMatcher();
  LineMatcher(const LineMatcher&) = delete;
  LineMatcher& operator=(const LineMatcher&) = delete;
  // The first match that starts at byte `from` (a character boundary) or
  // later: [*start, *end), both on character boundaries. With
  // `line_goes_on`, `line` is the start of a longer line.
  LineRegex::MatchResult Next(std::string_view line, std::size_t from, std::size_t* start,
                              std::size_t* end, bool line_goes_on = false);

 private:
  FilterRequest request_;
  std::unique_ptr<Needle> needle_;
  std::unique_ptr<LineRegex::Matcher> matcher_;
};

}  // namespace reader
