#include "filter.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "processors.h"

namespace reader {
namespace {

// Lines a worker takes at a time: large enough that a piece's bookkeeping is
// nothing beside its lines, small enough that cancel is seen at once and the
// workers share the text evenly.
constexpr std::int32_t kRangeLines = 1 << 16;

}  // namespace

// A literal needle as the scan compares it: its bytes (lower case where they
// fold) and, for each byte, whether it is a one-byte letter that folds.
struct Needle {
  Needle(std::string_view text, bool match_case, CharRule rule) : bytes(text) {
    folds.assign(text.size(), false);
    if (match_case) return;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = CharStep(rule, text, i);
      if (length == 1 && chars::IsAsciiLetter(static_cast<unsigned char>(text[i]))) {
        folds[i] = true;
        bytes[i] = chars::AsciiLower(text[i]);
      }
      i += length;
    }
    // The scan looks for one byte that does not fold, where there is one.
    const auto fixed = std::find(folds.begin(), folds.end(), false);
    anchor = fixed == folds.end() ? 0 : static_cast<std::size_t>(fixed - folds.begin());
    anchor_folds = folds[anchor];
  }
  bool At(const char* text) const {
    for (std::size_t j = 0; j < bytes.size(); ++j) {
      if ((folds[j] ? chars::AsciiLower(text[j]) : text[j]) != bytes[j]) return false;
    }
    return true;
  }

  std::string bytes;
  std::vector<bool> folds;
  std::size_t anchor = 0;  // the byte the scan looks for
  bool anchor_folds = false;
};

namespace {

// The next place at or after `from` (below `end`) where `needle` may start
// and does match its bytes; nullptr when there is none.
const char* NextLiteral(const Needle& needle, bool match_case, const char* from, const char* end) {
  const std::size_t n = needle.bytes.size();
  if (end - from < static_cast<std::ptrdiff_t>(n)) return nullptr;
  if (match_case) {
    return static_cast<const char*>(
        memmem(from, static_cast<std::size_t>(end - from), needle.bytes.data(), n));
  }
  const std::size_t k = needle.anchor;
  const char lower = needle.bytes[k];
  const char upper = needle.anchor_folds ? static_cast<char>(lower - 'a' + 'A') : lower;
  const char* last_start = end - n;
  for (const char* at = from; at <= last_start;) {
    const auto span = static_cast<std::size_t>(last_start - at) + 1;
    const auto* lo = static_cast<const char*>(std::memchr(at + k, lower, span));
    const char* hit = lo;
    if (upper != lower) {
      const auto* up = static_cast<const char*>(
          std::memchr(at + k, upper, lo != nullptr ? static_cast<std::size_t>(lo - at - k) : span));
      if (up != nullptr) hit = up;
    }
    if (hit == nullptr) return nullptr;
    const char* start = hit - k;
    if (needle.At(start)) return start;
    at = start + 1;
  }
  return nullptr;
}

// Whether the `n` bytes at line[at], at a character boundary, end on one: a
// needle that ends in a lead byte alone (or a cut UTF-8 sequence) must not
// take half of a character of the line.
bool EndsOnBoundary(CharRule rule, std::string_view line, std::size_t at, std::size_t n) {
  const std::size_t end = at + n;
  while (at < end) at += CharLength(rule, line, at);
  return at == end;
}

// The line of [first, last) whose bytes (with its line end) hold `at`.
std::int32_t LineOf(const LineStore& store, std::int32_t first, std::int32_t last, const char* at) {
  while (last - first > 1) {
    const std::int32_t middle = first + (last - first) / 2;
    if (store.Line(middle).data() <= at) {
      first = middle;
    } else {
      last = middle;
    }
  }
  return first;
}

class RangeScan {
 public:
  RangeScan(const LineStore& store, const FilterRequest& request, const Needle* needle,
            LineRegex::Matcher* matcher)
      : store_(store), request_(request), needle_(needle), matcher_(matcher) {}

  // Appends to `out` the matching lines of [first, last).
  void Run(std::int32_t first, std::int32_t last, std::vector<std::int32_t>& out) {
    if (request_.regex == nullptr) {
      Literal(first, last, out);
    } else if (!request_.regex->RequiredText().empty()) {
      // Only the lines that hold the text every match holds are matched.
      const bool match_case = request_.regex->MatchCase();
      RegexAtHits(first, last, out, [&](const char* at, const char* end) {
        return NextLiteral(*needle_, match_case, at, end);
      });
    } else if (const auto required = request_.regex->RequiredByte()) {
      // Only the lines that hold the byte every match holds are matched.
      const char byte = static_cast<char>(*required);
      RegexAtHits(first, last, out, [byte](const char* at, const char* end) {
        return static_cast<const char*>(std::memchr(at, byte, static_cast<std::size_t>(end - at)));
      });
    } else {
      for (std::int32_t line = first; line < last; ++line) Regex(line, out);
    }
  }
  std::int32_t undecided = 0;

 private:
  const char* End(std::int32_t last) const {
    const std::string_view tail = store_.Line(last - 1);
    return tail.data() + tail.size();
  }

  void Literal(std::int32_t first, std::int32_t last, std::vector<std::int32_t>& out) {
    const char* at = store_.Line(first).data();
    const char* end = End(last);
    const std::size_t n = needle_->bytes.size();
    std::int32_t walk_line = -1;
    BoundaryWalk walk(request_.rule, {});
    while (const char* hit = NextLiteral(*needle_, request_.match_case, at, end)) {
      const std::int32_t line = LineOf(store_, first, last, hit);
      const std::string_view text = store_.Line(line);
      const auto offset = static_cast<std::size_t>(hit - text.data());
      if (line != walk_line) {
        walk = BoundaryWalk(request_.rule, text);
        walk_line = line;
      }
      if (offset + n <= text.size() && walk.At(offset) &&
          EndsOnBoundary(request_.rule, text, offset, n)) {
        out.push_back(line);
        at = text.data() + text.size();
        first = line + 1;
        if (first >= last) return;
      } else {
        at = hit + 1;
      }
    }
  }

  void Regex(std::int32_t line, std::vector<std::int32_t>& out) {
    switch (matcher_->Match(store_.Line(line))) {
      case LineRegex::MatchResult::kNo:
        return;
      case LineRegex::MatchResult::kFailed:
        ++undecided;
        [[fallthrough]];
      case LineRegex::MatchResult::kYes:
        out.push_back(line);
    }
  }

  // Matches the pattern on each line of [first, last) where `next_hit(at,
  // end)` finds a place at or after `at`, once a line: the lines it skips
  // cannot match.
  template <class NextHit>
  void RegexAtHits(std::int32_t first, std::int32_t last, std::vector<std::int32_t>& out,
                   const NextHit& next_hit) {
    const char* at = store_.Line(first).data();
    const char* end = End(last);
    while (const char* hit = next_hit(at, end)) {
      const std::int32_t line = LineOf(store_, first, last, hit);
      Regex(line, out);
      const std::string_view text = store_.Line(line);
      at = std::max(text.data() + text.size(), hit + 1);
      first = line + 1;
      if (first >= last) return;
    }
  }

  const LineStore& store_;
  const FilterRequest& request_;
  const Needle* needle_;
  LineRegex::Matcher* matcher_;
};

}  // namespace

std::int32_t MatchedLines::At(std::int32_t k) const noexcept {
  const auto piece =
      static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), k) - ends_.begin());
  const std::int32_t before = piece == 0 ? 0 : ends_[piece - 1];
  return pieces_[piece][static_cast<std::size_t>(k - before)];
}

std::int32_t MatchedLines::LowerBound(std::int32_t line) const noexcept {
  std::int32_t before = 0;
  for (std::size_t p = 0; p < pieces_.size(); ++p) {
    const auto& piece = pieces_[p];
    if (!piece.empty() && piece.back() >= line) {
      return before + static_cast<std::int32_t>(std::lower_bound(piece.begin(), piece.end(), line) -
                                                piece.begin());
    }
    before = ends_[p];
  }
  return Count();
}

std::size_t MatchedLines::Bytes() const noexcept {
  std::size_t bytes = pieces_.capacity() * sizeof(pieces_[0]) + ends_.capacity() * 4;
  for (const auto& piece : pieces_) bytes += piece.capacity() * sizeof(std::int32_t);
  return bytes;
}

namespace {

// The text every line must hold to match: the needle itself, or the plain
// text a pattern cannot match without (none when it has no such text).
void PrepareNeedle(const FilterRequest& request, std::optional<Needle>& needle) {
  if (request.regex == nullptr) {
    needle.emplace(request.needle, request.match_case, request.rule);
  } else if (!request.regex->RequiredText().empty()) {
    needle.emplace(request.regex->RequiredText(), request.regex->MatchCase(), request.rule);
  }
}

// Runs `worker` on the calling thread and on up to threads - 1 helpers (0:
// one per processor), never more than there are ranges; each takes ranges
// until none is left. The first error any of them raises sets `cancel`, so
// the others stop soon, and is raised here once all have ended.
template <class Worker>
void OnWorkers(std::size_t ranges, unsigned threads, std::atomic<bool>& cancel,
               const Worker& worker) {
  std::mutex error_lock;
  std::exception_ptr error;
  const auto guarded = [&] {
    try {
      worker();
    } catch (...) {
      const std::lock_guard<std::mutex> hold(error_lock);
      if (!error) error = std::current_exception();
      cancel.store(true, std::memory_order_relaxed);
    }
  };
  unsigned workers = threads == 0 ? UsableProcessors() : threads;
  workers = static_cast<unsigned>(std::clamp<std::size_t>(ranges, 1, std::max(workers, 1u)));
  std::vector<std::thread> helpers;
  helpers.reserve(workers - 1);
  try {
    for (unsigned w = 1; w < workers; ++w) helpers.emplace_back(guarded);
  } catch (...) {
    // Fewer threads than asked: the ones there are do the work.
  }
  guarded();
  for (std::thread& helper : helpers) helper.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

std::optional<MatchedLines> FilterLines(const LineStore& store, const FilterRequest& request,
                                        FilterControl& control, unsigned threads) {
  const std::int32_t count = store.Count();
  const auto ranges =
      static_cast<std::size_t>((std::int64_t{count} + kRangeLines - 1) / kRangeLines);
  MatchedLines result;
  result.pieces_.resize(ranges);
  std::optional<Needle> needle;
  PrepareNeedle(request, needle);

  std::atomic<std::size_t> next{0};
  std::atomic<std::int32_t> undecided{0};
  // Each worker takes the next range until none is left or the filter is
  // cancelled; each range's matches go to its own piece, which only that
  // worker touches.
  OnWorkers(ranges, threads, control.cancel, [&] {
    std::optional<LineRegex::Matcher> matcher;
    if (request.regex != nullptr) matcher.emplace(*request.regex);
    RangeScan scan(store, request, needle ? &*needle : nullptr, matcher ? &*matcher : nullptr);
    for (;;) {
      if (control.cancel.load(std::memory_order_relaxed)) return;
      const std::size_t range = next.fetch_add(1, std::memory_order_relaxed);
      if (range >= ranges) break;
      const auto first = static_cast<std::int32_t>(range * kRangeLines);
      const std::int32_t last = std::min<std::int64_t>(std::int64_t{first} + kRangeLines, count);
      std::vector<std::int32_t>& piece = result.pieces_[range];
      scan.Run(first, last, piece);
      piece.shrink_to_fit();
      control.lines_done.fetch_add(static_cast<std::uint64_t>(last - first),
                                   std::memory_order_relaxed);
    }
    undecided.fetch_add(scan.undecided, std::memory_order_relaxed);
  });
  if (control.cancel.load(std::memory_order_relaxed)) return std::nullopt;

  result.ends_.reserve(ranges);
  std::int32_t total = 0;
  for (const auto& piece : result.pieces_) {
    total += static_cast<std::int32_t>(piece.size());
    result.ends_.push_back(total);
  }
  result.undecided_ = undecided.load(std::memory_order_relaxed);
  return result;
}

bool LineMatches(std::string_view line, const FilterRequest& request) {
  LineMatcher matcher(request);
  std::size_t start = 0;
  std::size_t end = 0;
  return matcher.Next(line, 0, &start, &end) != LineRegex::MatchResult::kNo;
}

LineMatcher::LineMatcher(const FilterRequest& request) : request_(request) {
  if (request.regex != nullptr) {
    matcher_ = std::make_unique<LineRegex::Matcher>(*request.regex);
  } else {
    needle_ = std::make_unique<Needle>(request.needle, request.match_case, request.rule);
  }
}

LineMatcher::~LineMatcher() = default;

LineRegex::MatchResult LineMatcher::Next(std::string_view line, std::size_t from,
                                         std::size_t* start, std::size_t* end, bool line_goes_on) {
  if (matcher_) return matcher_->Find(line, from, start, end, line_goes_on);
  const std::size_t n = needle_->bytes.size();
  if (n == 0) return LineRegex::MatchResult::kNo;
  BoundaryWalk walk(request_.rule, line.substr(from));
  for (std::size_t at = from; at + n <= line.size(); ++at) {
    if (walk.At(at - from) && needle_->At(line.data() + at) &&
        EndsOnBoundary(request_.rule, line, at, n)) {
      *start = at;
      *end = at + n;
      return LineRegex::MatchResult::kYes;
    }
  }
  return LineRegex::MatchResult::kNo;
}

std::int32_t FindMatchingLine(const LineStore& store, const FilterRequest& request, bool down,
                              std::int32_t from, SearchControl& control, unsigned threads) {
  const std::int32_t count = store.Count();
  if (from < 0 || from >= count) return kSearchNotFound;
  // Ranges of lines in the order the search goes: down, [from, from + k) ...;
  // up, [from - k + 1, from + 1) ... Each worker takes the next range and
  // keeps its first (down) or last (up) match; the nearest range that holds
  // one wins, and ranges beyond a range already won are not looked at.
  const std::int64_t span = down ? std::int64_t{count} - from : std::int64_t{from} + 1;
  const auto ranges = static_cast<std::size_t>((span + kRangeLines - 1) / kRangeLines);
  std::optional<Needle> needle;
  PrepareNeedle(request, needle);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> won{ranges};  // the nearest range with a match so far
  std::vector<std::int32_t> found(ranges, kSearchNotFound);
  OnWorkers(ranges, threads, control.cancel, [&] {
    std::optional<LineRegex::Matcher> matcher;
    if (request.regex != nullptr) matcher.emplace(*request.regex);
    RangeScan scan(store, request, needle ? &*needle : nullptr, matcher ? &*matcher : nullptr);
    std::vector<std::int32_t> lines;
    for (;;) {
      if (control.cancel.load(std::memory_order_relaxed)) return;
      const std::size_t range = next.fetch_add(1, std::memory_order_relaxed);
      if (range >= ranges || range > won.load(std::memory_order_relaxed)) return;
      const std::int64_t offset = static_cast<std::int64_t>(range) * kRangeLines;
      std::int32_t first = 0;
      std::int32_t last = 0;
      if (down) {
        first = static_cast<std::int32_t>(from + offset);
        last = static_cast<std::int32_t>(
            std::min<std::int64_t>(first + std::int64_t{kRangeLines}, count));
      } else {
        last = static_cast<std::int32_t>(from + 1 - offset);
        first =
            static_cast<std::int32_t>(std::max<std::int64_t>(last - std::int64_t{kRangeLines}, 0));
      }
      lines.clear();
      scan.Run(first, last, lines);
      const std::string_view tail = store.Line(last - 1);
      control.bytes_done.fetch_add(
          static_cast<std::uint64_t>(tail.data() + tail.size() - store.Line(first).data()),
          std::memory_order_relaxed);
      if (lines.empty()) continue;
      // Each range's slot is written by the one worker that took it, and
      // read after every worker has been joined.
      found[range] = down ? lines.front() : lines.back();
      std::size_t best = won.load(std::memory_order_relaxed);
      while (range < best && !won.compare_exchange_weak(best, range, std::memory_order_relaxed)) {
      }
    }
  });
  if (control.cancel.load(std::memory_order_relaxed)) return kSearchCancelled;
  const std::size_t best = won.load(std::memory_order_relaxed);
  return best < ranges ? found[best] : kSearchNotFound;
}

}  // namespace reader
