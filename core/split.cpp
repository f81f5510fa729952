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

// What counting a piece on its own found.
struct OwnCount {
  PieceCount count;
  bool cr_at_end = false;  // a CR in the last place, left out of count.ends
};

// CountPiece for a piece whose neighbours may not be there yet: no byte
// outside [begin, end) is read, so a CR in the last place is left open.
template <class Isa>
OwnCount CountOwnPiece(const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
                       const std::atomic<std::size_t>& first_nul_piece) {
  OwnCount result;
  if (begin >= end) return result;
  // The blocks before the last see their next byte inside the piece.
  const std::size_t last_block = begin + (end - begin - 1) / kBlock * kBlock;
  result.count = CountPiece<Isa>(text, begin, last_block, piece, first_nul_piece);
  if (result.count.nul != kNone || first_nul_piece.load(std::memory_order_relaxed) < piece) {
    return result;
  }
  // The last block is scanned from a copy followed by an LF, which makes a CR
  // in the last place no line end here.
  const std::size_t n = end - last_block;
  alignas(kBlock) Byte copy[2 * kBlock] = {};
  std::memcpy(copy, text + last_block, n);
  copy[n] = '\n';
  const Masks masks = Isa::Scan(copy);
  const std::uint64_t nuls = masks.nuls & Below(n);
  if (nuls != 0) {
    const int at = std::countr_zero(nuls);
    result.count.ends += static_cast<std::size_t>(std::popcount(masks.ends & Below(at)));
    result.count.nul = last_block + static_cast<std::size_t>(at);
    return result;
  }
  result.count.ends += static_cast<std::size_t>(std::popcount(masks.ends & Below(n)));
  result.cr_at_end = copy[n - 1] == '\r';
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
  OwnCount (*count_own)(const Byte*, std::size_t, std::size_t, std::size_t,
                        const std::atomic<std::size_t>&);
  void (*fill32)(const Byte*, std::size_t, std::size_t, std::uint32_t*);
  void (*fill64)(const Byte*, std::size_t, std::size_t, std::uint64_t*);
};

template <class Isa>
constexpr Kernels KernelsOf() {
  return {&CountPiece<Isa>, &CountOwnPiece<Isa>, &FillPiece<Isa, std::uint32_t>,
          &FillPiece<Isa, std::uint64_t>};
}

#if READER_SPLIT_X86
// The AVX2 kernels are compiled for AVX2 as a whole, with the scan inlined.
READER_AVX2 __attribute__((flatten)) PieceCount CountAvx2(
    const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
    const std::atomic<std::size_t>& first_nul_piece) {
  return CountPiece<Avx2Scan>(text, begin, end, piece, first_nul_piece);
}
READER_AVX2 __attribute__((flatten)) OwnCount CountOwnAvx2(
    const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
    const std::atomic<std::size_t>& first_nul_piece) {
  return CountOwnPiece<Avx2Scan>(text, begin, end, piece, first_nul_piece);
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
      return {&CountAvx2, &CountOwnAvx2, &Fill32Avx2, &Fill64Avx2};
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
      pieces_(size == 0 ? 0 : (size - 1) / piece_bytes_ + 1),
      first_nul_piece_(kNone) {}

void LineCounter::Count(std::size_t piece) noexcept {
  const std::size_t begin = piece * piece_bytes_;
  const std::size_t end = std::min(size_, begin + piece_bytes_);
  const OwnCount own = KernelsFor(scan_).count_own(text_, begin, end, piece, first_nul_piece_);
  Piece& result = pieces_[piece];
  result.ends = own.count.ends;
  result.has_nul = own.count.nul != kNone;
  result.nul = result.has_nul ? own.count.nul : end;
  result.cr_at_end = own.cr_at_end;
  result.counted = true;
  if (result.has_nul) NoteNulPiece(first_nul_piece_, piece);
}

LineStore SplitCounted(Block text, std::size_t size, LineCounter& counter,
                       const SplitTuning& tuning) {
  PadText(text, size);
  const Byte* bytes = text.as<const Byte>();
  if (size != counter.size_) return SplitLines(std::move(text), size, tuning);
  const unsigned threads = ThreadsFor(tuning);

  // The pieces nobody counted yet are counted now, from the text as it is now.
  counter.text_ = bytes;
  std::vector<std::size_t> missing;
  for (std::size_t piece = 0; piece < counter.Pieces(); ++piece) {
    if (!counter.pieces_[piece].counted) missing.push_back(piece);
  }
  ForEachPiece(missing.size(), threads, [&](std::size_t i) { counter.Count(missing[i]); });

  // The text ends at the first NUL; a CR at a piece's end ends a line unless
  // the next piece starts with an LF (after the text's end comes a NUL).
  Split split;
  std::vector<std::size_t> ends;
  std::size_t text_end = size;
  for (std::size_t piece = 0; piece < counter.Pieces(); ++piece) {
    const LineCounter::Piece& counted = counter.pieces_[piece];
    const std::size_t next = (piece + 1) * counter.piece_bytes_;
    ends.push_back(counted.ends +
                   (counted.cr_at_end && (next >= size || bytes[next] != '\n') ? 1 : 0));
    if (counted.has_nul) {
      text_end = counted.nul;
      break;
    }
  }
  if (!ends.empty()) {
    split = StartsFromCounts(bytes, text_end, counter.piece_bytes_, ends, tuning,
                             KernelsFor(counter.scan_), threads);
  }
  return StoreOf(std::move(text), std::move(split));
}

}  // namespace reader
