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
// the starts of each piece at the place the counts before it give.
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

namespace reader {
namespace {

using Byte = unsigned char;
using Scan = SplitTuning::Scan;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kBlock = 64;
// A thread's share of the text at a time.
constexpr std::size_t kDefaultChunkBytes = std::size_t{4} << 20;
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

// Writes the start after each line end in [begin, end), which holds no NUL.
template <class Isa, class Start>
void FillPiece(const Byte* text, std::size_t begin, std::size_t end, Start* out) {
  for (std::size_t p = begin; p < end; p += kBlock) {
    std::uint64_t ends = Isa::Scan(text + p).ends & Below(end - p);
    while (ends != 0) {
      *out++ = static_cast<Start>(p + static_cast<std::size_t>(std::countr_zero(ends)) + 1);
      ends &= ends - 1;
    }
  }
}

struct Kernels {
  PieceCount (*count)(const Byte*, std::size_t, std::size_t, std::size_t,
                      const std::atomic<std::size_t>&);
  void (*fill32)(const Byte*, std::size_t, std::size_t, std::uint32_t*);
  void (*fill64)(const Byte*, std::size_t, std::size_t, std::uint64_t*);
};

template <class Isa>
constexpr Kernels KernelsOf() {
  return {&CountPiece<Isa>, &FillPiece<Isa, std::uint32_t>, &FillPiece<Isa, std::uint64_t>};
}

#if READER_SPLIT_X86
// The AVX2 kernels are compiled for AVX2 as a whole, with the scan inlined.
READER_AVX2 __attribute__((flatten)) PieceCount CountAvx2(
    const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
    const std::atomic<std::size_t>& first_nul_piece) {
  return CountPiece<Avx2Scan>(text, begin, end, piece, first_nul_piece);
}
READER_AVX2 __attribute__((flatten)) void Fill32Avx2(const Byte* text, std::size_t begin,
                                                     std::size_t end, std::uint32_t* out) {
  FillPiece<Avx2Scan>(text, begin, end, out);
}
READER_AVX2 __attribute__((flatten)) void Fill64Avx2(const Byte* text, std::size_t begin,
                                                     std::size_t end, std::uint64_t* out) {
  FillPiece<Avx2Scan>(text, begin, end, out);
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
      return {&CountAvx2, &Fill32Avx2, &Fill64Avx2};
    case Scan::kSse2:
      return KernelsOf<Sse2Scan>();
#endif
    default:
      return KernelsOf<PortableScan>();
  }
}

[[noreturn]] void CannotStoreLines() { throw EOutOfResources(std::string(kInsertLineMessage)); }

// Runs work(piece) for every piece in [0, pieces), on the calling thread and
// up to threads - 1 helpers, which take the pieces in turn. `work` must not
// throw. When no helper can be started the calling thread does it all.
template <class Work>
void ForEachPiece(std::size_t pieces, unsigned threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  const auto take_pieces = [&] {
    for (std::size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
      work(piece);
  };
  const std::size_t helper_count = std::min<std::size_t>(pieces, std::max(threads, 1U)) - 1;
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(helper_count);
    while (helpers.size() < helper_count) helpers.emplace_back(take_pieces);
  } catch (const std::exception&) {
    // Fewer helpers; the pieces are taken all the same.
  }
  take_pieces();
  for (std::thread& helper : helpers) helper.join();
}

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

Split BlockLines(const Byte* text, std::size_t size, const SplitTuning& tuning, Scan scan) {
  Split split;
  if (size == 0) return split;
  const Kernels kernels = KernelsFor(scan);
  const std::size_t chunk = tuning.chunk_bytes != 0 ? tuning.chunk_bytes : kDefaultChunkBytes;
  const std::size_t pieces = (size - 1) / chunk + 1;
  const unsigned threads =
      tuning.threads != 0 ? tuning.threads : std::max(std::thread::hardware_concurrency(), 1U);
  const auto piece_begin = [&](std::size_t piece) { return piece * chunk; };
  const auto piece_end = [&](std::size_t piece) { return std::min(size, (piece + 1) * chunk); };

  // 1. Count the line ends of every piece and find the first NUL.
  std::vector<PieceCount> counts(pieces);
  std::atomic<std::size_t> first_nul_piece{kNone};
  ForEachPiece(pieces, threads, [&](std::size_t piece) {
    counts[piece] =
        kernels.count(text, piece_begin(piece), piece_end(piece), piece, first_nul_piece);
    if (counts[piece].nul == kNone) return;
    std::size_t first = first_nul_piece.load();
    while (piece < first && !first_nul_piece.compare_exchange_weak(first, piece)) {
    }
  });
  const std::size_t last_piece = first_nul_piece != kNone ? first_nul_piece.load() : pieces - 1;
  split.text_end = counts[last_piece].nul != kNone ? counts[last_piece].nul : size;
  if (split.text_end == 0) return split;

  // Every line but perhaps the last ends with a line end; the last byte of the
  // text ends a line exactly when it is a CR or an LF, since a NUL follows it.
  std::size_t ends = 0;
  for (std::size_t piece = 0; piece <= last_piece; ++piece) ends += counts[piece].ends;
  const Byte last = text[split.text_end - 1];
  split.count = ends + (last == '\n' || last == '\r' ? 0 : 1);
  if (split.count > tuning.max_lines) CannotStoreLines();

  // 2. The start array, sized exactly.
  split.wide = tuning.wide_starts || LineStore::NeedsWideStarts(split.text_end);
  split.starts = TakeStarts(split.count, split.wide);

  // 3. The first line starts at 0; each piece writes the starts after its line
  // ends, except after one in the text's last byte.
  std::vector<std::size_t> first_slot(last_piece + 1);
  first_slot[0] = 1;
  for (std::size_t piece = 1; piece <= last_piece; ++piece)
    first_slot[piece] = first_slot[piece - 1] + counts[piece - 1].ends;
  const std::size_t fill_end = split.text_end - 1;
  const auto fill = [&](auto* out) {
    out[0] = 0;
    ForEachPiece(last_piece + 1, threads, [&](std::size_t piece) {
      const std::size_t begin = piece_begin(piece);
      const std::size_t end = std::min(piece_end(piece), fill_end);
      if (begin >= end) return;
      if constexpr (sizeof(*out) == 8) {
        kernels.fill64(text, begin, end, out + first_slot[piece]);
      } else {
        kernels.fill32(text, begin, end, out + first_slot[piece]);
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
  if (size > std::numeric_limits<std::size_t>::max() - kSplitPadding) CannotStoreLines();
  if (text.bytes() < size + kSplitPadding && !text.Resize(size + kSplitPadding)) {
    CannotStoreLines();
  }
  std::memset(text.as<Byte>() + size, 0, kSplitPadding);
  const Byte* bytes = text.as<const Byte>();

  const Scan scan = tuning.scan == Scan::kReference ? Scan::kReference : Resolve(tuning.scan);
  Split split = scan == Scan::kReference ? ReferenceLines(bytes, tuning)
                                         : BlockLines(bytes, size, tuning, scan);

  // Bytes after the first NUL are never shown; a large tail of them is given back.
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

LineStore SplitLines(Block text, std::size_t size, unsigned threads) {
  SplitTuning tuning;
  tuning.threads = threads;
  return SplitLines(std::move(text), size, tuning);
}

}  // namespace reader
