// Finding a text in the lines of a store.
//
// The search looks at the store's text as one byte buffer, not line by line.
// A vector scan picks the candidates: the places where two bytes of the
// needle, the rarest two by a rough table of how common bytes are in text,
// stand at their distance. For each candidate its line is looked up first (a
// binary search on the line starts, or the next line), and a line too short
// for the rest of the needle is left at once. Then the candidate is compared
// with the needle and held against the line's characters (char_rule.h): it
// must start and end on character boundaries of its line, and a byte folds
// only where it is an ASCII letter that is a character by itself.
//
// No text makes the search quadratic. Each thread counts the bytes it
// compares in a line; once they pass a budget of a few times the bytes it has
// moved through there, the rest of its share of that line is searched in one
// pass: its characters are walked from a known boundary, folded where they
// fold, and fed to a Knuth-Morris-Pratt matcher of the needle, whose matches
// count only where they start and end on a boundary.
//
// The bytes to search are cut into pieces that the threads take in turn, in
// the order of the search: going down the earliest piece with a match has
// the answer, going up the latest. A thread gives up its piece once a piece
// earlier in that order has found a match, and every thread stops when the
// search is cancelled.
//
// A character boundary in GBK or GB18030 depends on the bytes before it back
// to the line's start. In GBK the bytes before a candidate are walked back
// only over lead bytes; GB18030 walks forward from a known boundary. So that
// a very long line costs its length once, not once for each candidate, every
// line longer than a sync distance has its first boundary at or after each
// multiple of that distance worked out when first needed and kept for all
// threads.
#include "search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pieces.h"
#include "processors.h"
#include "search_tuning.h"
#include "simd.h"

namespace reader {
namespace {

using Byte = unsigned char;

constexpr std::size_t kStop = std::numeric_limits<std::size_t>::max();
using simd::kBlock;
constexpr std::size_t kDefaultPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kDefaultSyncBytes = std::size_t{64} << 10;
// How often a thread looks at the cancel flag and the other threads' finds,
// and adds to the bytes done.
constexpr std::size_t kSliceBytes = std::size_t{256} << 10;

using simd::Below;

using chars::IsDigit;
using chars::IsLead;
constexpr bool IsContinuation(Byte b) { return (b & 0xC0) == 0x80; }
constexpr Byte Folded(Byte b) { return b >= 'A' && b <= 'Z' ? static_cast<Byte>(b | 0x20) : b; }
// The work a thread may spend on comparisons in a line before it searches
// the rest of its share of the line in one pass: this many times the bytes
// it has moved through, plus a few needles' worth.
constexpr std::size_t kWorkPerByte = 4;
constexpr std::size_t kWorkNeedles = 4;
constexpr std::size_t kWorkBase = 256;

// How common a byte is in text, roughly: higher is more common. Spaces and
// the common English letters lead; bytes from 0x80 up, which make up most of
// Chinese text, sit with the middle letters; control bytes come last.
int Commonness(Byte b) {
  static constexpr char kLetters[] = "etaoinshrdlcumwfgypbvkjxqz";
  const auto letter = [](Byte lower) {
    return 200 - 5 * static_cast<int>(std::strchr(kLetters, lower) - kLetters);
  };
  if (b == ' ') return 255;
  if (b >= 'a' && b <= 'z') return letter(b);
  if (b >= 'A' && b <= 'Z') return 30 + letter(b | 0x20) / 8;
  if (b >= '0' && b <= '9') return 60;
  if (b == '.' || b == ',') return 80;
  if (b == '\t') return 40;
  if (b >= 0x80) return b == 0x80 || b == 0xFF ? 10 : 110;
  if (b < 0x20 || b == 0x7F) return 2;
  return 30;  // other punctuation
}

// The needle as the search needs it.
struct Needle {
  const Byte* bytes = nullptr;
  std::size_t size = 0;
  bool fold = false;
  CharRule rule = CharRule::kDoubleByte;
  // Each byte of the needle as it is compared: `lower` holds the letters
  // that are characters of their own in lower case when the search folds,
  // and `mask` is 0x20 at those places (a text byte b matches when b | mask
  // is lower), 0 elsewhere.
  std::vector<Byte> lower;
  std::vector<Byte> mask;
  // Knuth-Morris-Pratt: the length of the longest proper border of
  // lower[0..i], for the one-pass search.
  std::vector<std::uint32_t> border;
  // The two bytes the scan looks for, at these offsets into the needle.
  std::size_t offset[2] = {0, 0};
  Byte byte[2] = {0, 0};
  Byte pick_mask[2] = {0, 0};

  // Compares the needle with the text at `at`; returns how many bytes it
  // looked at (size + 1 for a match, so that a match costs more than a miss
  // at its last byte).
  std::size_t Compare(const Byte* at) const {
    for (std::size_t i = 0; i < size; ++i) {
      if ((at[i] | mask[i]) != lower[i]) return i + 1;
    }
    return size + 1;
  }
};

Needle Prepare(const SearchRequest& request) {
  Needle needle;
  needle.bytes = reinterpret_cast<const Byte*>(request.needle.data());
  needle.size = request.needle.size();
  needle.fold = !request.match_case;
  needle.rule = request.rule;
  needle.lower.assign(needle.bytes, needle.bytes + needle.size);
  needle.mask.assign(needle.size, 0);
  // The needle's own characters: where the text matches it, the text's
  // characters are the same ones, so a letter folds where it is a character
  // of the needle by itself.
  if (needle.fold) {
    for (std::size_t i = 0; i < needle.size; i += CharLength(request.rule, request.needle, i)) {
      if (FoldsAt(request.needle, i)) {
        needle.lower[i] = Folded(needle.bytes[i]);
        needle.mask[i] = 0x20;
      }
    }
  }
  needle.border.assign(needle.size, 0);
  for (std::size_t i = 1, k = 0; i < needle.size; ++i) {
    while (k > 0 && needle.lower[i] != needle.lower[k]) k = needle.border[k - 1];
    if (needle.lower[i] == needle.lower[k]) ++k;
    needle.border[i] = static_cast<std::uint32_t>(k);
  }
  const auto cost = [&](std::size_t i) {
    const Byte b = needle.bytes[i];
    if (needle.mask[i] != 0) return Commonness(b | 0x20) + Commonness(b & ~0x20);
    return Commonness(b);
  };
  // The rarest byte, then the rarest other one (of a different value where
  // there is one), the farther from the first the better on a tie.
  std::size_t first = 0;
  for (std::size_t i = 1; i < needle.size; ++i) {
    if (cost(i) < cost(first)) first = i;
  }
  std::size_t second = first;
  for (std::size_t i = 0; i < needle.size; ++i) {
    if (i == first) continue;
    if (second == first) {
      second = i;
      continue;
    }
    const bool same_now = needle.bytes[second] == needle.bytes[first];
    const bool same_new = needle.bytes[i] == needle.bytes[first];
    const auto distance = [&](std::size_t j) { return j > first ? j - first : first - j; };
    if (same_new != same_now
            ? !same_new
            : cost(i) < cost(second) || (cost(i) == cost(second) && distance(i) > distance(second)))
      second = i;
  }
  const std::size_t offsets[2] = {std::min(first, second), std::max(first, second)};
  for (int k = 0; k < 2; ++k) {
    needle.offset[k] = offsets[k];
    needle.byte[k] = needle.lower[offsets[k]];
    needle.pick_mask[k] = needle.mask[offsets[k]];
  }
  return needle;
}

// ----------------------------------------------------------------- scans
// Each scan gives, for the 64 candidate starts at p, the bit mask of those
// whose two picked bytes match. It reads the bytes [p + offset[0], p +
// offset[1] + 64).

struct PortableScan {
  static std::uint64_t Candidates(const Byte* p, const Needle& n) {
    std::uint64_t bits = 0;
    const Byte* a = p + n.offset[0];
    const Byte* b = p + n.offset[1];
    for (std::size_t i = 0; i < kBlock; ++i) {
      const bool hit = (a[i] | n.pick_mask[0]) == n.byte[0] && (b[i] | n.pick_mask[1]) == n.byte[1];
      bits |= std::uint64_t{hit} << i;
    }
    return bits;
  }
};

#if READER_SIMD_X86
struct Sse2Scan {
  READER_SSE2 static std::uint64_t Candidates(const Byte* p, const Needle& n) {
    const __m128i byte0 = _mm_set1_epi8(static_cast<char>(n.byte[0]));
    const __m128i byte1 = _mm_set1_epi8(static_cast<char>(n.byte[1]));
    const __m128i mask0 = _mm_set1_epi8(static_cast<char>(n.pick_mask[0]));
    const __m128i mask1 = _mm_set1_epi8(static_cast<char>(n.pick_mask[1]));
    const Byte* a = p + n.offset[0];
    const Byte* b = p + n.offset[1];
    std::uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * part));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * part));
      const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(va, mask0), byte0),
                                        _mm_cmpeq_epi8(_mm_or_si128(vb, mask1), byte1));
      bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << (16 * part);
    }
    return bits;
  }
};

struct Avx2Scan {
  READER_AVX2 static std::uint64_t Candidates(const Byte* p, const Needle& n) {
    const __m256i byte0 = _mm256_set1_epi8(static_cast<char>(n.byte[0]));
    const __m256i byte1 = _mm256_set1_epi8(static_cast<char>(n.byte[1]));
    const __m256i mask0 = _mm256_set1_epi8(static_cast<char>(n.pick_mask[0]));
    const __m256i mask1 = _mm256_set1_epi8(static_cast<char>(n.pick_mask[1]));
    const Byte* a = p + n.offset[0];
    const Byte* b = p + n.offset[1];
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32));
    const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a0, mask0), byte0),
                                         _mm256_cmpeq_epi8(_mm256_or_si256(b0, mask1), byte1));
    const __m256i high = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a1, mask0), byte0),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(b1, mask1), byte1));
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }
};

using simd::HasAvx2;
using simd::HasSse2;
#endif

// Calls next = verify(c) for every candidate start c in [begin, end) in
// increasing order; the scan goes on at `next` (> c), or stops at kStop.
// Every candidate start plus the needle must lie within the text, so the
// loads of a block whose starts are all below `end` stay inside it.
template <class Isa, class Verify>
std::size_t ScanRange(const Byte* text, std::size_t begin, std::size_t end, const Needle& n,
                      Verify& verify) {
  std::size_t p = begin;
  while (p < end && end - p >= kBlock) {
    std::uint64_t bits = Isa::Candidates(text + p, n);
    std::size_t resume = p + kBlock;
    while (bits != 0) {
      const std::size_t c = p + static_cast<std::size_t>(std::countr_zero(bits));
      const std::size_t next = verify(c);
      if (next == kStop) return kStop;
      if (next >= p + kBlock) {
        resume = next;
        break;
      }
      bits &= ~Below(next - p);
    }
    p = resume;
  }
  for (std::size_t c = p; c < end;) {
    if ((text[c + n.offset[0]] | n.pick_mask[0]) == n.byte[0] &&
        (text[c + n.offset[1]] | n.pick_mask[1]) == n.byte[1]) {
      c = verify(c);
      if (c == kStop) return kStop;
    } else {
      ++c;
    }
  }
  return end;
}

// ----------------------------------------------------------------- search

// What all threads of one search share. Written only through atomics while
// the threads run; the rest is set up before they start.
struct Search {
  const LineStore* store = nullptr;
  const Byte* text = nullptr;
  Needle needle;
  bool down = true;
  std::int32_t first_line = 0;  // the lines the candidates may lie in
  std::int32_t last_line = 0;
  std::size_t begin = 0;  // candidate starts [begin, end)
  std::size_t end = 0;
  std::size_t piece_bytes = kDefaultPieceBytes;
  std::size_t pieces = 0;
  std::size_t sync_bytes = kDefaultSyncBytes;
  Scan scan = Scan::kPortable;
  SearchControl* control = nullptr;
  std::atomic<std::uint64_t>* work = nullptr;  // SearchTuning::work

  // The first character boundary at or after each multiple of sync_bytes, in
  // the line that holds that multiple; 0 while not known. Worked out by any
  // thread, always to the same value, so a race only repeats work.
  std::vector<std::atomic<std::size_t>> sync;
  // The best match so far: its piece (in the search's order) above, its line
  // below; all ones while there is none.
  std::atomic<std::uint64_t> best{~std::uint64_t{0}};
  std::atomic<bool> cancelled{false};

  std::size_t StartOf(std::int32_t line) const {
    return static_cast<std::size_t>(store->Line(line).data() - store->Text());
  }
  std::size_t BestPiece() const {
    return static_cast<std::size_t>(best.load(std::memory_order_relaxed) >> 32);
  }
  void Offer(std::size_t piece, std::int32_t line) {
    const std::uint64_t mine = (std::uint64_t{piece} << 32) | static_cast<std::uint32_t>(line);
    std::uint64_t seen = best.load(std::memory_order_relaxed);
    while (mine < seen && !best.compare_exchange_weak(seen, mine, std::memory_order_relaxed)) {
    }
  }
};

// One thread's view of the line it is in, and the last character boundary it
// knows in that line, for the candidates of one slice in increasing order.
class Verifier {
 public:
  Verifier(Search& search, std::size_t slice_begin, std::size_t slice_end)
      : s_(search),
        text_(search.text),
        n_(search.needle),
        slice_end_(slice_end),
        first_(slice_begin) {}
  ~Verifier() {
    if (s_.work != nullptr) s_.work->fetch_add(work_total_ + work_, std::memory_order_relaxed);
  }
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  // Looks at the candidate `c`: sets `line` to its line when it is a match
  // (else -1), and returns where the next candidate may start.
  std::size_t Check(std::size_t c, std::int32_t& line) {
    line = -1;
    if (!careful_) {
      // Most candidates fail their comparison: the line is looked up only
      // for those that pass, as long as the comparisons stay within the
      // budget for the slice so far.
      const std::size_t looked = n_.Compare(text_ + c);
      work_ += looked;
      if (work_ <= Budget(c - first_)) {
        if (looked <= n_.size) return c + 1;
        if (c < start_ || c >= next_start_) Locate(c);
        if (c + n_.size <= own_end_ && StartsCharacter(c)) {
          work_ += n_.size;
          if (EndsCharacter(c)) line = line_;
        }
        return c + 1;
      }
      // Text that matches the needle almost everywhere: from here on every
      // candidate's line is known first.
      careful_ = true;
      Locate(c);
    }
    if (c < start_ || c >= next_start_) Locate(c);
    // No later start in this line leaves room for the needle either.
    if (c + n_.size > own_end_) return next_start_;
    if (work_ > Budget(c - first_)) return OnePass(c, line);
    const std::size_t looked = n_.Compare(text_ + c);
    work_ += looked;
    if (looked <= n_.size) return c + 1;
    if (!StartsCharacter(c)) return c + 1;
    work_ += n_.size;
    if (EndsCharacter(c)) line = line_;
    return c + 1;
  }
  std::size_t NextStart() const { return next_start_; }

 private:
  // The comparisons allowed after moving `moved` bytes.
  std::size_t Budget(std::size_t moved) const {
    return kWorkPerByte * moved + kWorkNeedles * n_.size + kWorkBase;
  }

  // Finds the line that holds `c`: the last one that starts at or before it.
  // Once careful, each line gets a budget of its own.
  void Locate(std::size_t c) {
    std::int32_t low = s_.first_line;
    std::int32_t high = s_.last_line;
    if (c >= next_start_ && line_ >= low && line_ < high) {
      low = line_ + 1;
      // Most often it is the next line.
      if (low == high || s_.StartOf(low + 1) > c) high = low;
    }
    while (low < high) {
      const std::int32_t mid = low + (high - low + 1) / 2;
      if (s_.StartOf(mid) <= c) {
        low = mid;
      } else {
        high = mid - 1;
      }
    }
    line_ = low;
    const std::string_view own = s_.store->Line(line_);
    start_ = static_cast<std::size_t>(own.data() - s_.store->Text());
    own_end_ = start_ + own.size();
    next_start_ = line_ + 1 < s_.store->Count() ? s_.StartOf(line_ + 1) : s_.store->TextBytes();
    known_ = start_;
    if (careful_) {
      first_ = c;
      work_total_ += work_;
      work_ = 0;
    }
  }

  // The length of the character at `p` of the current line.
  std::size_t Length(std::size_t p) const {
    const Byte* at = text_ + p;
    if (at[0] < 0x80) return 1;
    if (n_.rule == CharRule::kUtf8) return chars::Utf8Length(at, own_end_ - p);
    return chars::MultiByteLength(n_.rule, at, own_end_ - p);
  }

  bool StartsCharacter(std::size_t c) {
    switch (n_.rule) {
      case CharRule::kUtf8:
        return Utf8Boundary(c);
      case CharRule::kDoubleByte:
        return DoubleByteBoundary(c);
      case CharRule::kGb18030:
        return Gb18030Boundary(c);
    }
    return false;
  }

  // Whether the match at `c`, which starts a character, ends where one does.
  bool EndsCharacter(std::size_t c) const {
    const std::size_t end = c + n_.size;
    if (end == own_end_) return true;
    switch (n_.rule) {
      case CharRule::kUtf8:
        return Utf8Boundary(end);
      case CharRule::kDoubleByte: {
        // Lead bytes pair up from the last byte before `end` that is none.
        std::size_t q = end;
        while (q > c && IsLead(text_[q - 1])) --q;
        return (end - q) % 2 == 0 || !chars::IsTrail(n_.rule, text_[end]);
      }
      case CharRule::kGb18030: {
        std::size_t p = c;
        while (p < end) p += Length(p);
        return p == end;
      }
    }
    return false;
  }

  // UTF-8: a byte starts a character unless a well-formed sequence that
  // started up to three bytes before it runs over it.
  bool Utf8Boundary(std::size_t p) const {
    for (std::size_t back = 1; back <= 3 && back <= p - start_; ++back) {
      if (!IsContinuation(text_[p - back])) {
        return chars::Utf8Length(text_ + p - back, own_end_ - (p - back)) <= back;
      }
    }
    return true;
  }

  std::size_t SyncPoint(std::size_t c) const { return c - c % s_.sync_bytes; }

  // GBK: the bytes right before `c` are walked back over lead bytes. The
  // byte after one that is not a lead always starts a character, and from
  // there the lead bytes pair up; a lead byte left over before `c` makes a
  // character with it when `c` holds a trail byte.
  bool DoubleByteBoundary(std::size_t c) {
    const std::size_t point = SyncPoint(c);
    const std::size_t low = std::max(known_, point);
    std::size_t q = c;
    while (q > low && IsLead(text_[q - 1])) --q;
    std::size_t base = q;
    if (q == low && low != known_) {
      base = DoubleByteSync(point / s_.sync_bytes);
      if (c < base) {
        known_ = c - 1;
        return false;
      }
    }
    const bool boundary = (c - base) % 2 == 0 || !chars::IsTrail(n_.rule, text_[c]);
    known_ = boundary ? c : c - 1;
    return boundary;
  }

  // The first boundary at or after `point`, after an even (`even`) or odd
  // run of lead bytes from a boundary.
  std::size_t AfterLeads(std::size_t point, bool even) const {
    return even || !chars::IsTrail(n_.rule, text_[point]) ? point : point + 1;
  }

  // The first boundary at or after sync point `k`, which lies inside the
  // current line (after its start).
  std::size_t DoubleByteSync(std::size_t k) {
    std::size_t j = k;
    for (;; --j) {
      const std::size_t known = s_.sync[j].load(std::memory_order_relaxed);
      if (known != 0) break;
      const std::size_t point = j * s_.sync_bytes;
      const std::size_t low = std::max(start_, point - s_.sync_bytes);
      std::size_t q = point;
      while (q > low && IsLead(text_[q - 1])) --q;
      if (q > low || low == start_) {
        s_.sync[j].store(AfterLeads(point, (point - q) % 2 == 0), std::memory_order_relaxed);
        break;
      }
      // All lead bytes back to the sync point before, which is in this line too.
    }
    for (; j < k; ++j) {
      const std::size_t before = s_.sync[j].load(std::memory_order_relaxed);
      const std::size_t point = (j + 1) * s_.sync_bytes;
      s_.sync[j + 1].store(AfterLeads(point, (point - before) % 2 == 0), std::memory_order_relaxed);
    }
    return s_.sync[k].load(std::memory_order_relaxed);
  }

  // Walks characters forward from the boundary `from` to the first boundary
  // at or after `to`; `last` gets the start of the character that holds `to`.
  std::size_t WalkTo(std::size_t from, std::size_t to, std::size_t* last = nullptr) const {
    std::size_t p = from;
    std::size_t before = from;
    while (p < to) {
      before = p;
      p += Length(p);
    }
    if (last != nullptr) *last = p == to ? p : before;
    return p;
  }

  // GB18030: the last place in (low, at] that surely starts a character, or
  // 0 when none is seen. Only a lead byte or a digit can stand before the
  // last byte of a character (a digit as the second byte of a four-byte
  // one), so a character starts after any other byte.
  std::size_t SureGb18030Start(std::size_t at, std::size_t low) const {
    for (std::size_t q = at; q > low; --q) {
      const Byte before = text_[q - 1];
      if (!IsLead(before) && !IsDigit(before)) return q;
    }
    return 0;
  }

  // GB18030 walks forward to `c` from the last boundary it can be sure of:
  // one seen in the bytes right before `c`, the last one this thread knows in
  // the line, or the line's sync point before `c`.
  bool Gb18030Boundary(std::size_t c) {
    const std::size_t point = SyncPoint(c);
    std::size_t base = SureGb18030Start(c, std::max(known_, point));
    if (base == 0) base = point > known_ ? Gb18030Sync(point / s_.sync_bytes) : known_;
    std::size_t last = base;
    const bool boundary = base <= c && WalkTo(base, c, &last) == c;
    if (base <= c) known_ = last;
    return boundary;
  }

  // The first boundary at or after sync point `k`, which lies inside the
  // current line (after its start): from a sure start in the sync distance
  // before it, else from the line's start or the sync point before.
  std::size_t Gb18030Sync(std::size_t k) {
    std::size_t j = k;
    for (;; --j) {
      if (s_.sync[j].load(std::memory_order_relaxed) != 0) break;
      const std::size_t point = j * s_.sync_bytes;
      const std::size_t low = std::max(start_, point - s_.sync_bytes);
      std::size_t from = SureGb18030Start(point, low);
      const bool sure = from != 0 || low == start_;
      if (from == 0) from = start_;
      if (sure) {
        s_.sync[j].store(WalkTo(from, point), std::memory_order_relaxed);
        break;
      }
      // Nothing sure back to the sync point before, which is in this line too.
    }
    for (; j < k; ++j) {
      const std::size_t before = s_.sync[j].load(std::memory_order_relaxed);
      s_.sync[j + 1].store(WalkTo(before, (j + 1) * s_.sync_bytes), std::memory_order_relaxed);
    }
    return s_.sync[k].load(std::memory_order_relaxed);
  }

  // A character boundary of the line at or shortly after the last one at or
  // before `c`, found without walking far back.
  std::size_t BoundaryNear(std::size_t c) {
    if (n_.rule == CharRule::kUtf8) {
      std::size_t p = c;
      while (p > start_ && c - p < 3 && IsContinuation(text_[p])) --p;
      return IsContinuation(text_[p]) ? c : p;
    }
    const std::size_t point = SyncPoint(c);
    if (known_ >= point) return known_;
    return n_.rule == CharRule::kGb18030 ? Gb18030Sync(point / s_.sync_bytes)
                                         : DoubleByteSync(point / s_.sync_bytes);
  }

  // The rest of the slice's share of the line in one pass: the matches that
  // start at `c` up to the slice's end. The line's characters are walked from
  // a boundary, their bytes folded where they fold, and run through the
  // needle's Knuth-Morris-Pratt automaton; a match counts where it ends at
  // the end of a character and began at the start of one (kept for the last
  // needle's length of bytes in `starts`).
  std::size_t OnePass(std::size_t c, std::int32_t& line) {
    const std::size_t n = n_.size;
    const std::size_t limit = std::min(own_end_, slice_end_ + n - 1);
    if (starts_.size() != n + 1) starts_.assign(n + 1, 0);
    std::size_t p = BoundaryNear(c);
    const std::size_t from = p;
    std::size_t k = 0;
    while (p < limit) {
      const std::size_t length = Length(p);
      const bool folds = n_.fold && length == 1 && chars::IsAsciiLetter(text_[p]);
      for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = p + i;
        starts_[at % (n + 1)] = i == 0;
        const Byte b = folds ? Folded(text_[at]) : text_[at];
        while (k > 0 && n_.lower[k] != b) k = n_.border[k - 1];
        if (n_.lower[k] == b) ++k;
        if (k < n) continue;
        const std::size_t begin = at + 1 - n;
        if (i + 1 == length && begin >= from && begin >= c && begin < slice_end_ &&
            starts_[begin % (n + 1)] != 0) {
          work_total_ += at + 1 - from;
          line = line_;
          return begin + 1;
        }
        k = n_.border[k - 1];
      }
      p += length;
    }
    work_total_ += p - from;
    return std::max(c + 1, std::min(next_start_, slice_end_));
  }

  Search& s_;
  const Byte* text_;
  const Needle& n_;
  std::size_t slice_end_;
  std::int32_t line_ = -1;
  std::size_t start_ = 1;  // an empty range until the first Locate
  std::size_t next_start_ = 0;
  std::size_t own_end_ = 0;
  std::size_t known_ = 0;  // a character boundary in the line, at or before the candidates
  bool careful_ = false;   // whether each candidate's line is looked up first
  std::size_t first_ = 0;  // the slice's start, once careful the first candidate of the line
  std::size_t work_ = 0;   // bytes compared since then
  std::size_t work_total_ = 0;
  std::vector<std::uint8_t> starts_;  // OnePass: whether each recent byte starts a character
};

// The match in [begin, end) that the search wants from it: the first going
// down, the last going up; -1 when there is none.
template <class Isa>
std::int32_t SearchSlice(Search& s, std::size_t begin, std::size_t end) {
  Verifier verifier(s, begin, end);
  std::int32_t found = -1;
  auto verify = [&](std::size_t c) -> std::size_t {
    std::int32_t line = -1;
    const std::size_t next = verifier.Check(c, line);
    if (line < 0) return next;
    found = line;
    // Going up a later match in the same line adds nothing.
    return s.down ? kStop : std::max(c + 1, verifier.NextStart());
  };
  ScanRange<Isa>(s.text, begin, end, s.needle, verify);
  return found;
}

#if READER_SIMD_X86
READER_SSE2 __attribute__((flatten)) std::int32_t SearchSliceSse2(Search& s, std::size_t begin,
                                                                  std::size_t end) {
  return SearchSlice<Sse2Scan>(s, begin, end);
}
READER_AVX2 __attribute__((flatten)) std::int32_t SearchSliceAvx2(Search& s, std::size_t begin,
                                                                  std::size_t end) {
  return SearchSlice<Avx2Scan>(s, begin, end);
}
#endif

std::int32_t SearchSliceWith(Search& s, std::size_t begin, std::size_t end) {
  switch (s.scan) {
#if READER_SIMD_X86
    case Scan::kAvx2:
      return SearchSliceAvx2(s, begin, end);
    case Scan::kSse2:
      return SearchSliceSse2(s, begin, end);
#endif
    default:
      return SearchSlice<PortableScan>(s, begin, end);
  }
}

// Searches piece `piece` (in the search's order) slice by slice, the slices
// in the search's order too, until a match is found, one in an earlier piece
// is known, or the search is cancelled.
void SearchPiece(Search& s, std::size_t piece) {
  std::size_t begin = 0;
  std::size_t end = 0;
  if (s.down) {
    begin = s.begin + piece * s.piece_bytes;
    end = std::min(s.end, begin + s.piece_bytes);
  } else {
    end = s.end - piece * s.piece_bytes;
    begin = end - std::min(end - s.begin, s.piece_bytes);
  }
  const std::size_t slices = (end - begin + kSliceBytes - 1) / kSliceBytes;
  for (std::size_t i = 0; i < slices; ++i) {
    if (s.control->cancel.load(std::memory_order_relaxed)) {
      s.cancelled.store(true, std::memory_order_relaxed);
      return;
    }
    if (s.BestPiece() < piece) return;
    const std::size_t slice_begin =
        s.down ? begin + i * kSliceBytes : end - std::min(end - begin, (i + 1) * kSliceBytes);
    const std::size_t slice_end =
        s.down ? std::min(end, slice_begin + kSliceBytes) : end - i * kSliceBytes;
    const std::int32_t found = SearchSliceWith(s, slice_begin, slice_end);
    s.control->bytes_done.fetch_add(slice_end - slice_begin, std::memory_order_relaxed);
    if (found >= 0) {
      s.Offer(piece, found);
      return;
    }
  }
}

// Where the search runs, from the request: the lines the candidates may lie
// in, the candidates' starts and the pieces they are cut into. False when no
// match can start there.
bool Bound(Search& s, const SearchRequest& request) {
  const std::int32_t count = s.store->Count();
  const std::size_t text_end = s.store->TextBytes();
  if (request.down) {
    s.first_line = request.from;
    s.last_line = count - 1;
    s.begin = s.StartOf(request.from);
    s.end = text_end;
  } else {
    s.first_line = 0;
    s.last_line = request.from;
    s.begin = 0;
    s.end = request.from + 1 < count ? s.StartOf(request.from + 1) : text_end;
  }
  // No match starts so late that the needle would run past the text.
  if (text_end < s.needle.size) return false;
  s.end = std::min(s.end, text_end - s.needle.size + 1);
  if (s.end <= s.begin) return false;
  // Piece numbers fit the 32 bits they get in `best`.
  s.piece_bytes = std::max(s.piece_bytes, (s.end - s.begin) / (std::size_t{1} << 31) + 1);
  s.pieces = (s.end - s.begin + s.piece_bytes - 1) / s.piece_bytes;
  if (request.rule != CharRule::kUtf8) {
    s.sync = std::vector<std::atomic<std::size_t>>(text_end / s.sync_bytes + 1);
  }
  return true;
}

}  // namespace

bool SearchScanAvailable(Scan scan) noexcept { return simd::Available(scan); }

std::int32_t FindLine(const LineStore& store, const SearchRequest& request, SearchControl& control,
                      unsigned threads, const SearchTuning& tuning) {
  const std::int32_t count = store.Count();
  if (request.from < 0 || request.from >= count || request.needle.empty()) return kSearchNotFound;
  if (control.cancel.load(std::memory_order_relaxed)) return kSearchCancelled;
  Search s;
  s.store = &store;
  s.text = reinterpret_cast<const Byte*>(store.Text());
  s.needle = Prepare(request);
  s.down = request.down;
  s.control = &control;
  s.work = tuning.work;
  s.scan = simd::Resolve(tuning.scan);
  s.piece_bytes = tuning.piece_bytes != 0 ? tuning.piece_bytes : kDefaultPieceBytes;
  s.sync_bytes = tuning.sync_bytes != 0 ? tuning.sync_bytes : kDefaultSyncBytes;
  if (!Bound(s, request)) return kSearchNotFound;

  // The caller's thread and the helpers all take pieces from `s` (which
  // outlives them: ForEachPiece joins them) and give them back through its
  // atomics; each slice has a Verifier of its own, on its thread's stack. A
  // piece after the best match so far, or after a cancel, is passed over.
  if (threads == 0) threads = UsableProcessors();
  ForEachPiece(s.pieces, threads, [&s](std::size_t piece) {
    if (s.cancelled.load(std::memory_order_relaxed) || s.BestPiece() < piece) return;
    SearchPiece(s, piece);
  });

  if (s.cancelled.load(std::memory_order_relaxed)) return kSearchCancelled;
  const std::uint64_t best = s.best.load(std::memory_order_relaxed);
  if (best == ~std::uint64_t{0}) return kSearchNotFound;
  return static_cast<std::int32_t>(best & 0xFFFFFFFFu);
}

std::int32_t FindLine(const LineStore& store, const SearchRequest& request, SearchControl& control,
                      unsigned threads) {
  return FindLine(store, request, control, threads, SearchTuning{});
}

std::uint64_t SearchBytes(const LineStore& store, const SearchRequest& request) {
  if (request.from < 0 || request.from >= store.Count()) return 0;
  const auto start_of = [&](std::int32_t line) {
    return static_cast<std::uint64_t>(store.Line(line).data() - store.Text());
  };
  if (request.down) return store.TextBytes() - start_of(request.from);
  return request.from + 1 < store.Count() ? start_of(request.from + 1) : store.TextBytes();
}

}  // namespace reader
