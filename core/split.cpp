// Finding the lines of a text.
//
// A line starts at the beginning of the text and after every byte that ends a
// line: an LF, or a CR that no LF follows (the LF of CR LF ends that line).
// Whether a byte ends a line thus depends only on it and the byte after it,
// so the text can be cut anywhere and its pieces scanned on their own, by
// several threads at once. The first NUL ends the text.
//
// The split runs in three steps: count the line ends of each piece (and find
// the first NUL), take a start array of exactly the size needed, then write
// the starts of each piece at the place the counts before it give. A file
// being loaded has its pieces counted as they are read (LineCounter), so only
// the last two steps are left when the read is done.
//
// The fast scans look at 64 bytes at a time and turn them into bit masks; the
// zero bytes after the text let them read past its end without checks.
#include "split.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define READER_SPLIT_X86 1
#else
#define READER_SPLIT_X86 0
#endif

#include "errors.h"
#include "pieces.h"
#include "processors.h"

namespace reader {
namespace {

using Byte = unsigned char;
using Scan = SplitTuning::Scan;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kBlock = 64;
// A thread's share of the text at a time.
constexpr std::size_t kDefaultChunkBytes = std::size_t{4} << 20;
// A piece counted right after it was read is still in the cache at this size.
constexpr std::size_t kDefaultCountPieceBytes = std::size_t{1} << 20;
// How often a counting thread checks whether a NUL before its piece has made
// its work pointless.
constexpr std::size_t kSliceBytes = std::size_t{64} << 10;
// A text block that holds this much more than the text gives the rest back.
constexpr std::size_t kShrinkSlack = std::size_t{1} << 20;

static_assert(kSplitPadding >= kBlock, "the scans read one block past the text's last byte");
static_assert(kSliceBytes % kBlock == 0);

// The bits of the `n` lowest positions of a block.
constexpr std::uint64_t Below(std::size_t n) {
  return n >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// One block as bit masks, bit i standing for the byte at offset i.
struct Masks {
  std::uint64_t ends;  // bytes that end a line
  std::uint64_t nuls;  // zero bytes
};

// `next` is the byte after the block, which decides about a CR in its last place.
inline Masks Combine(std::uint64_t lf, std::uint64_t cr, std::uint64_t nul, Byte next) {
  const std::uint64_t lf_after = (lf >> 1) | (std::uint64_t{next == '\n'} << 63);
  return {lf | (cr & ~lf_after), nul};
}

struct PortableScan {
  static Masks Scan(const Byte* p) {
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    std::uint64_t nul = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      lf |= std::uint64_t{p[i] == '\n'} << i;
      cr |= std::uint64_t{p[i] == '\r'} << i;
      nul |= std::uint64_t{p[i] == 0} << i;
    }
    return Combine(lf, cr, nul, p[kBlock]);
  }
};

#if READER_SPLIT_X86
struct Sse2Scan {
  static std::uint64_t Bits(__m128i equal, int part) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(equal))} << (16 * part);
  }
  static Masks Scan(const Byte* p) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t lf_bits = 0;
    std::uint64_t cr_bits = 0;
    std::uint64_t nul_bits = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      lf_bits |= Bits(_mm_cmpeq_epi8(v, lf), part);
      cr_bits |= Bits(_mm_cmpeq_epi8(v, cr), part);
      nul_bits |= Bits(_mm_cmpeq_epi8(v, zero), part);
    }
    return Combine(lf_bits, cr_bits, nul_bits, p[kBlock]);
  }
};

#define READER_AVX2 __attribute__((target("avx2,bmi,popcnt")))

struct Avx2Scan {
  READER_AVX2 static std::uint64_t Bits(__m256i low_equal, __m256i high_equal) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(low_equal));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(high_equal));
    return std::uint64_t{low} | (std::uint64_t{high} << 32);
  }
  READER_AVX2 static Masks Scan(const Byte* p) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return Combine(Bits(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf)),
                   Bits(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr)),
                   Bits(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(high, zero)), p[kBlock]);
  }
};
#endif

// What counting one piece of the text found.
struct PieceCount {
  std::size_t ends = 0;     // line ends before the piece's first NUL
  std::size_t nul = kNone;  // where that NUL is, if the piece has one
};

// Counts the line ends in [begin, end) up to the first NUL. Gives up early
// (the count is then of no use) once a piece before this one has found a NUL.
template <class Isa>
PieceCount CountPiece(const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
                      const std::atomic<std::size_t>& first_nul_piece) {
  PieceCount result;
  for (std::size_t slice = begin; slice < end; slice += kSliceBytes) {
    if (first_nul_piece.load(std::memory_order_relaxed) < piece) return result;
    const std::size_t slice_end = std::min(end, slice + kSliceBytes);
    for (std::size_t p = slice; p < slice_end; p += kBlock) {
      const Masks masks = Isa::Scan(text + p);
      const std::uint64_t valid = Below(slice_end - p);
      const std::uint64_t nuls = masks.nuls & valid;
      if (nuls != 0) {
        const int at = std::countr_zero(nuls);
        result.ends += static_cast<std::size_t>(std::popcount(masks.ends & Below(at)));
        result.nul = p + static_cast<std::size_t>(at);
        return result;
      }
      result.ends += static_cast<std::size_t>(std::popcount(masks.ends & valid));
    }
  }
  return result;
}

// CountPiece for a piece whose later neighbours may not be there yet: counts
// the line ends in [begin, end) before the first NUL, leaving out one in the
// piece's last byte and one right before the NUL (whether they end a line is
// left to the next byte; no line starts after them in any case), and reads
// no byte outside the piece.
template <class Isa>
PieceCount CountInside(const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
                       const std::atomic<std::size_t>& first_nul_piece) {
  if (begin >= end) return {};
  // The blocks before the last see their next byte inside the piece.
  const std::size_t last_block = begin + (end - begin - 1) / kBlock * kBlock;
  PieceCount result = CountPiece<Isa>(text, begin, last_block, piece, first_nul_piece);
  if (result.nul == kNone) {
    if (first_nul_piece.load(std::memory_order_relaxed) < piece) return result;
    // The last block is scanned from a copy.
    const std::size_t n = end - last_block;
    alignas(kBlock) Byte copy[2 * kBlock] = {};
    std::memcpy(copy, text + last_block, n);
    const Masks masks = Isa::Scan(copy);
    const std::uint64_t nuls = masks.nuls & Below(n);
    if (nuls == 0) {
      result.ends += static_cast<std::size_t>(std::popcount(masks.ends & Below(n - 1)));
      return result;
    }
    const int at = std::countr_zero(nuls);
    result.ends += static_cast<std::size_t>(std::popcount(masks.ends & Below(at)));
    result.nul = last_block + static_cast<std::size_t>(at);
  }
  const std::size_t nul = result.nul;
  if (nul > begin && (text[nul - 1] == '\n' || text[nul - 1] == '\r')) --result.ends;
  return result;
}

// Writes the start after each line end in [begin, end), which holds no NUL.
// Most blocks hold few line ends: their starts are written two at a time
// whatever their number (the unused places are written over next), which
// keeps the loop free of branches that could not be foreseen.
constexpr std::ptrdiff_t kStartsAtOnce = 2;

// Writes the start after each line end in `ends`, the block at `at`, to `out`;
// nothing at or after `limit` is written.
template <class Start>
Start* WriteStarts(std::uint64_t ends, std::size_t at, Start* out, Start* limit) {
  const auto count = static_cast<std::ptrdiff_t>(std::popcount(ends));
  if (limit - out >= kStartsAtOnce) {
#pragma GCC unroll 8
    for (std::ptrdiff_t i = 0; i < kStartsAtOnce; ++i) {
      // The top bit keeps the count of zeros defined, and free of a branch,
      // when no line end is left; that place is not kept then.
      const auto zeros = __builtin_ctzll(ends | (std::uint64_t{1} << 63));
      out[i] = static_cast<Start>(at + static_cast<std::size_t>(zeros) + 1);
      ends &= ends - 1;
    }
    if (count <= kStartsAtOnce) return out + count;
    out += kStartsAtOnce;
  }
  while (ends != 0) {
    *out++ = static_cast<Start>(at + static_cast<std::size_t>(std::countr_zero(ends)) + 1);
    ends &= ends - 1;
  }
  return out;
}

template <class Isa, class Start>
Start* FillBlocks(const Byte* text, std::size_t begin, std::size_t end, Start* out, Start* limit) {
  for (std::size_t p = begin; p < end; p += kBlock)
    out = WriteStarts(Isa::Scan(text + p).ends & Below(end - p), p, out, limit);
  return out;
}

// Writes the start after each line end in [begin, end), which holds no NUL,
// to [out, limit), which has exactly the room they need.
template <class Isa, class Start>
void FillPiece(const Byte* text, std::size_t begin, std::size_t end, Start* out, Start* limit) {
  FillBlocks<Isa>(text, begin, end, out, limit);
}

// FillPiece reading no byte after `end`.
template <class Isa, class Start>
void FillInside(const Byte* text, std::size_t begin, std::size_t end, Start* out, Start* limit) {
  if (begin >= end) return;
  const std::size_t last_block = begin + (end - begin - 1) / kBlock * kBlock;
  out = FillBlocks<Isa>(text, begin, last_block, out, limit);
  const std::size_t n = end - last_block;
  alignas(kBlock) Byte copy[2 * kBlock] = {};
  std::memcpy(copy, text + last_block, n + 1);
  WriteStarts(Isa::Scan(copy).ends & Below(n), last_block, out, limit);
}

struct Kernels {
  PieceCount (*count)(const Byte*, std::size_t, std::size_t, std::size_t,
                      const std::atomic<std::size_t>&);
  PieceCount (*count_inside)(const Byte*, std::size_t, std::size_t, std::size_t,
                             const std::atomic<std::size_t>&);
  void (*fill32)(const Byte*, std::size_t, std::size_t, std::uint32_t*, std::uint32_t*);
  void (*fill64)(const Byte*, std::size_t, std::size_t, std::uint64_t*, std::uint64_t*);
  void (*fill_inside32)(const Byte*, std::size_t, std::size_t, std::uint32_t*, std::uint32_t*);
  void (*fill_inside64)(const Byte*, std::size_t, std::size_t, std::uint64_t*, std::uint64_t*);
};

template <class Isa>
constexpr Kernels KernelsOf() {
  return {&CountPiece<Isa>,
          &CountInside<Isa>,
          &FillPiece<Isa, std::uint32_t>,
          &FillPiece<Isa, std::uint64_t>,
          &FillInside<Isa, std::uint32_t>,
          &FillInside<Isa, std::uint64_t>};
}

#if READER_SPLIT_X86
// The AVX2 kernels are compiled for AVX2 as a whole, with the scan inlined.
READER_AVX2 __attribute__((flatten)) PieceCount CountAvx2(
    const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
    const std::atomic<std::size_t>& first_nul_piece) {
  return CountPiece<Avx2Scan>(text, begin, end, piece, first_nul_piece);
}
READER_AVX2 __attribute__((flatten)) PieceCount CountInsideAvx2(
    const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
    const std::atomic<std::size_t>& first_nul_piece) {
  return CountInside<Avx2Scan>(text, begin, end, piece, first_nul_piece);
}
READER_AVX2 __attribute__((flatten)) void FillInside32Avx2(const Byte* text, std::size_t begin,
                                                           std::size_t end, std::uint32_t* out,
                                                           std::uint32_t* limit) {
  FillInside<Avx2Scan>(text, begin, end, out, limit);
}
READER_AVX2 __attribute__((flatten)) void FillInside64Avx2(const Byte* text, std::size_t begin,
                                                           std::size_t end, std::uint64_t* out,
                                                           std::uint64_t* limit) {
  FillInside<Avx2Scan>(text, begin, end, out, limit);
}
READER_AVX2 __attribute__((flatten)) void Fill32Avx2(const Byte* text, std::size_t begin,
                                                     std::size_t end, std::uint32_t* out,
                                                     std::uint32_t* limit) {
  FillPiece<Avx2Scan>(text, begin, end, out, limit);
}
READER_AVX2 __attribute__((flatten)) void Fill64Avx2(const Byte* text, std::size_t begin,
                                                     std::size_t end, std::uint64_t* out,
                                                     std::uint64_t* limit) {
  FillPiece<Avx2Scan>(text, begin, end, out, limit);
}

bool HasAvx2() noexcept {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}
#endif

Scan Resolve(Scan scan) {
  if (scan != Scan::kBest && SplitScanAvailable(scan)) return scan;
#if READER_SPLIT_X86
  return HasAvx2() ? Scan::kAvx2 : Scan::kSse2;
#else
  return Scan::kPortable;
#endif
}

Kernels KernelsFor(Scan scan) {
  switch (scan) {
#if READER_SPLIT_X86
    case Scan::kAvx2:
      return {&CountAvx2,  &CountInsideAvx2,  &Fill32Avx2,
              &Fill64Avx2, &FillInside32Avx2, &FillInside64Avx2};
    case Scan::kSse2:
      return KernelsOf<Sse2Scan>();
#endif
    default:
      return KernelsOf<PortableScan>();
  }
}

[[noreturn]] void CannotStoreLines() { throw EOutOfResources(std::string(kInsertLineMessage)); }

Block TakeStarts(std::size_t count, bool wide) {
  Block starts;
  if (count > 0 && !starts.Allocate(count * (wide ? 8 : 4))) CannotStoreLines();
  return starts;
}

// The rule itself, one byte after another: counts the lines and, when `out` is
// given, writes their starts. Returns the count; `text_end` gets the place of
// the NUL that ends the text.
template <class Start>
std::size_t ReferenceSplit(const Byte* text, Start* out, std::size_t& text_end) {
  std::size_t p = 0;
  std::size_t count = 0;
  while (text[p] != 0) {
    const std::size_t start = p;
    while (text[p] != 0 && text[p] != '\n' && text[p] != '\r') ++p;
    if (out != nullptr) out[count] = static_cast<Start>(start);
    ++count;
    if (text[p] == '\r') ++p;
    if (text[p] == '\n') ++p;
  }
  text_end = p;
  return count;
}

struct Split {
  std::size_t text_end = 0;
  std::size_t count = 0;
  Block starts;
  bool wide = false;
};

Split ReferenceLines(const Byte* text, const SplitTuning& tuning) {
  Split split;
  split.count = ReferenceSplit<std::uint32_t>(text, nullptr, split.text_end);
  if (split.count > tuning.max_lines) CannotStoreLines();
  split.wide = tuning.wide_starts || LineStore::NeedsWideStarts(split.text_end);
  split.starts = TakeStarts(split.count, split.wide);
  std::size_t text_end = 0;
  if (split.count == 0) return split;
  if (split.wide) {
    ReferenceSplit(text, split.starts.as<std::uint64_t>(), text_end);
  } else {
    ReferenceSplit(text, split.starts.as<std::uint32_t>(), text_end);
  }
  return split;
}

unsigned ThreadsFor(const SplitTuning& tuning) {
  return tuning.threads != 0 ? tuning.threads : UsableProcessors();
}

// Steps 2 and 3, once the line ends of each piece of `chunk` bytes are known,
// `ends[piece]` for the pieces up to the one where the text ends. The starts
// after line ends in [0, text_end) are written.
Split StartsFromCounts(const Byte* text, std::size_t text_end, std::size_t chunk,
                       const std::vector<std::size_t>& ends, const SplitTuning& tuning,
                       const Kernels& kernels, unsigned threads) {
  Split split;
  split.text_end = text_end;
  if (text_end == 0) return split;

  // Every line but perhaps the last ends with a line end; the last byte of the
  // text ends a line exactly when it is a CR or an LF, since a NUL follows it.
  std::size_t all_ends = 0;
  for (const std::size_t piece_ends : ends) all_ends += piece_ends;
  const Byte last = text[text_end - 1];
  split.count = all_ends + (last == '\n' || last == '\r' ? 0 : 1);
  if (split.count > tuning.max_lines) CannotStoreLines();

  // 2. The start array, sized exactly.
  split.wide = tuning.wide_starts || LineStore::NeedsWideStarts(text_end);
  split.starts = TakeStarts(split.count, split.wide);

  // 3. The first line starts at 0; each piece writes the starts after its line
  // ends, except after one in the text's last byte.
  const std::size_t pieces = ends.size();
  std::vector<std::size_t> first_slot(pieces);
  first_slot[0] = 1;
  for (std::size_t piece = 1; piece < pieces; ++piece)
    first_slot[piece] = first_slot[piece - 1] + ends[piece - 1];
  const std::size_t fill_end = text_end - 1;
  const auto fill = [&](auto* out) {
    out[0] = 0;
    ForEachPiece(pieces, threads, [&](std::size_t piece) {
      const std::size_t begin = piece * chunk;
      const std::size_t end = std::min((piece + 1) * chunk, fill_end);
      if (begin >= end) return;
      // The line end in the text's last byte has no start after it: where the
      // text ends at a NUL on a piece border, the slot the next piece would
      // begin at is one past the array.
      const auto limit =
          out + (piece + 1 < pieces ? std::min(first_slot[piece + 1], split.count) : split.count);
      if constexpr (sizeof(*out) == 8) {
        kernels.fill64(text, begin, end, out + first_slot[piece], limit);
      } else {
        kernels.fill32(text, begin, end, out + first_slot[piece], limit);
      }
    });
  };
  if (split.wide) {
    fill(split.starts.as<std::uint64_t>());
  } else {
    fill(split.starts.as<std::uint32_t>());
  }
  return split;
}

// Lowers `first` to `piece` unless it is already lower.
void NoteNulPiece(std::atomic<std::size_t>& first, std::size_t piece) {
  std::size_t seen = first.load();
  while (piece < seen && !first.compare_exchange_weak(seen, piece)) {
  }
}

Split BlockLines(const Byte* text, std::size_t size, const SplitTuning& tuning, Scan scan) {
  if (size == 0) return Split();
  const Kernels kernels = KernelsFor(scan);
  const std::size_t chunk = tuning.chunk_bytes != 0 ? tuning.chunk_bytes : kDefaultChunkBytes;
  const std::size_t pieces = (size - 1) / chunk + 1;
  const unsigned threads = ThreadsFor(tuning);

  // 1. Count the line ends of every piece and find the first NUL.
  std::vector<PieceCount> counts(pieces);
  std::atomic<std::size_t> first_nul_piece{kNone};
  ForEachPiece(pieces, threads, [&](std::size_t piece) {
    counts[piece] = kernels.count(text, piece * chunk, std::min(size, (piece + 1) * chunk), piece,
                                  first_nul_piece);
    if (counts[piece].nul != kNone) NoteNulPiece(first_nul_piece, piece);
  });
  const std::size_t last_piece = first_nul_piece != kNone ? first_nul_piece.load() : pieces - 1;
  const std::size_t text_end = counts[last_piece].nul != kNone ? counts[last_piece].nul : size;
  std::vector<std::size_t> ends(last_piece + 1);
  for (std::size_t piece = 0; piece <= last_piece; ++piece) ends[piece] = counts[piece].ends;
  return StartsFromCounts(text, text_end, chunk, ends, tuning, kernels, threads);
}

// Makes room for the zeros after the text and sets them.
void PadText(Block& text, std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - kSplitPadding) CannotStoreLines();
  if (text.bytes() < size + kSplitPadding && !text.Resize(size + kSplitPadding)) {
    CannotStoreLines();
  }
  std::memset(text.as<Byte>() + size, 0, kSplitPadding);
}

// The store of the split lines; a large tail of bytes after the first NUL,
// which are never shown, is given back.
LineStore StoreOf(Block text, Split split) {
  if (text.bytes() - split.text_end >= kShrinkSlack) {
    if (split.text_end == 0) {
      text.Reset();
    } else {
      (void)text.Resize(split.text_end);
    }
  }
  return LineStore(std::move(text), split.text_end, std::move(split.starts), split.count,
                   split.wide);
}

}  // namespace

bool SplitScanAvailable(Scan scan) noexcept {
  switch (scan) {
    case Scan::kBest:
    case Scan::kReference:
    case Scan::kPortable:
      return true;
#if READER_SPLIT_X86
    case Scan::kSse2:
      return true;
    case Scan::kAvx2:
      return HasAvx2();
#endif
    default:
      return false;
  }
}

LineStore SplitLines(Block text, std::size_t size, const SplitTuning& tuning) {
  PadText(text, size);
  const Byte* bytes = text.as<const Byte>();
  const Scan scan = tuning.scan == Scan::kReference ? Scan::kReference : Resolve(tuning.scan);
  Split split = scan == Scan::kReference ? ReferenceLines(bytes, tuning)
                                         : BlockLines(bytes, size, tuning, scan);
  return StoreOf(std::move(text), std::move(split));
}

LineStore SplitLines(Block text, std::size_t size, unsigned threads) {
  SplitTuning tuning;
  tuning.threads = threads;
  return SplitLines(std::move(text), size, tuning);
}

LineCounter::LineCounter(const char* text, std::size_t size, const SplitTuning& tuning)
    : text_(reinterpret_cast<const Byte*>(text)),
      size_(size),
      piece_bytes_(tuning.chunk_bytes != 0 ? tuning.chunk_bytes : kDefaultCountPieceBytes),
      scan_(Resolve(tuning.scan)),
      max_lines_(tuning.max_lines),
      wide_(tuning.wide_starts),
      pieces_(size == 0 ? 0 : (size - 1) / piece_bytes_ + 1),
      first_nul_piece_(kNone),
      capacity_(tuning.max_lines),
      text_end_(size) {
  // A text has at most one line for each of its bytes.
  const std::size_t most = std::min(size, max_lines_);
  if (!wide_ && !LineStore::NeedsWideStarts(size) && most > 0 &&
      starts_.Allocate(most * sizeof(std::uint32_t))) {
    capacity_ = most;
  }
}

std::size_t LineCounter::PlaceCounted() noexcept {
  const std::size_t from = placed_;
  while (placed_ < pieces_.size() && pieces_[placed_].counted) {
    Piece& piece = pieces_[placed_];
    const std::size_t begin = PieceBegin(placed_);
    std::size_t starts = 0;
    if (piece.text_end > begin) {
      // The piece's first byte starts a line when it is the text's first or
      // follows a line end.
      const bool first = placed_ == 0 || text_[begin - 1] == '\n' ||
                         (text_[begin - 1] == '\r' && text_[begin] != '\n');
      starts = piece.inside + (first ? 1 : 0);
    }
    if (starts > capacity_ - next_slot_) {
      too_many_ = true;
      break;
    }
    piece.slot = next_slot_;
    piece.starts = starts;
    next_slot_ += starts;
    ++placed_;
    if (piece.has_nul) {
      // Nothing after the NUL is part of the text.
      text_end_ = piece.text_end;
      placed_ = pieces_.size();
    }
  }
  return from;
}

template <class Start>
void LineCounter::Fill(std::size_t index, Start* out) const noexcept {
  const Piece& piece = pieces_[index];
  const std::size_t begin = PieceBegin(index);
  Start* const limit = out + piece.slot + piece.starts;
  out += piece.slot;
  // The start at the piece's first byte, where PlaceCounted found one.
  if (piece.starts == piece.inside + 1) *out++ = static_cast<Start>(begin);
  const Kernels kernels = KernelsFor(scan_);
  if constexpr (sizeof(Start) == 8) {
    kernels.fill_inside64(text_, begin, piece.text_end - 1, out, limit);
  } else {
    kernels.fill_inside32(text_, begin, piece.text_end - 1, out, limit);
  }
}

void LineCounter::Count(std::size_t index) noexcept {
  const std::size_t begin = PieceBegin(index);
  const std::size_t end = std::min(size_, begin + piece_bytes_);
  const PieceCount count =
      KernelsFor(scan_).count_inside(text_, begin, end, index, first_nul_piece_);
  Piece& piece = pieces_[index];
  piece.inside = count.ends;
  piece.has_nul = count.nul != kNone;
  piece.text_end = piece.has_nul ? count.nul : end;
  if (piece.has_nul) NoteNulPiece(first_nul_piece_, index);

  std::size_t from = 0;
  std::size_t to = 0;
  {
    const std::lock_guard lock(mutex_);
    piece.counted = true;
    from = PlaceCounted();
    to = placed_;
  }
  // The pieces placed here are written here, this one while it is in the cache.
  if (starts_.data() == nullptr) return;
  for (std::size_t placed = from; placed < to; ++placed) {
    if (pieces_[placed].starts > 0) Fill(placed, starts_.as<std::uint32_t>());
  }
}

LineStore SplitCounted(Block text, std::size_t size, LineCounter& counter, unsigned threads) {
  PadText(text, size);
  if (threads == 0) threads = UsableProcessors();
  if (size != counter.size_) {
    SplitTuning tuning;
    tuning.scan = counter.scan_;
    tuning.threads = threads;
    tuning.max_lines = counter.max_lines_;
    tuning.wide_starts = counter.wide_;
    return SplitLines(std::move(text), size, tuning);
  }

  // The pieces nobody took in yet are taken in now, from the text as it is now.
  counter.text_ = text.as<const Byte>();
  std::vector<std::size_t> missing;
  for (std::size_t piece = 0; piece < counter.Pieces(); ++piece) {
    if (!counter.pieces_[piece].counted) missing.push_back(piece);
  }
  ForEachPiece(missing.size(), threads, [&](std::size_t i) { counter.Count(missing[i]); });
  if (counter.too_many_ || counter.next_slot_ > counter.max_lines_) CannotStoreLines();

  Split split;
  split.text_end = counter.text_end_;
  split.count = counter.next_slot_;
  if (counter.starts_.data() != nullptr) {
    // Written already; the pages no line needs are given back.
    split.starts = std::move(counter.starts_);
    if (split.count == 0) {
      split.starts.Reset();
    } else {
      (void)split.starts.Resize(split.count * sizeof(std::uint32_t));
    }
  } else {
    split.wide = counter.wide_ || LineStore::NeedsWideStarts(split.text_end);
    split.starts = TakeStarts(split.count, split.wide);
    const auto fill = [&](auto* out) {
      ForEachPiece(counter.Pieces(), threads, [&](std::size_t piece) {
        if (counter.pieces_[piece].starts > 0) counter.Fill(piece, out);
      });
    };
    if (split.wide) {
      fill(split.starts.as<std::uint64_t>());
    } else {
      fill(split.starts.as<std::uint32_t>());
    }
  }
  return StoreOf(std::move(text), std::move(split));
}

}  // namespace reader
