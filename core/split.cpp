// Finding the lines of a text.
//
// A line starts at the beginning of the text and after every byte that ends a
// line: an LF, or a CR that no LF follows (the LF of CR LF ends that line).
// Whether a byte ends a line thus depends only on it and the byte after it,
// so the text can be cut anywhere and its pieces scanned on their own, by
// several threads at once. The first NUL ends the text.
//
// Each piece is counted (its line ends, and whether it holds a NUL), placed
// (where its starts go follows from the counts of the pieces before it) and
// filled (its starts written). A piece is looked at with the last byte of the
// piece before it and never with a byte of a later one, so a file being read
// has each piece counted as soon as it is in (LineCounter), and a text that
// is all there has its pieces counted in turn by the threads of the split.
//
// The scans look at 64 bytes at a time and turn them into bit masks. A
// piece's last block is scanned from a copy, so no byte past the piece, and
// none past the text, is read.
#include "split.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "errors.h"
#include "pieces.h"
#include "processors.h"
#include "simd.h"

namespace reader {
namespace {

using Byte = unsigned char;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
using simd::kBlock;
// A piece counted right after it was read, or by a thread of the split, is
// still in the cache at this size when its starts are written.
constexpr std::size_t kDefaultPieceBytes = std::size_t{1} << 20;
// How often a counting thread checks whether a NUL before its piece has made
// its work pointless.
constexpr std::size_t kSliceBytes = std::size_t{64} << 10;
// A text block that holds this much more than the text gives the rest back.
constexpr std::size_t kShrinkSlack = std::size_t{1} << 20;

static_assert(kSliceBytes % kBlock == 0);

using simd::Below;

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

#if READER_SIMD_X86
struct Sse2Scan {
  READER_SSE2 static std::uint64_t Bits(__m128i equal, int part) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(equal))} << (16 * part);
  }
  READER_SSE2 static Masks Scan(const Byte* p) {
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

using simd::HasAvx2;
using simd::HasSse2;
#endif

// What counting one piece of the text found.
struct PieceCount {
  std::size_t ends = 0;     // line ends before the piece's first NUL
  std::size_t nul = kNone;  // where that NUL is, if the piece has one
};

// Counts the line ends in [begin, end) up to the first NUL, scanning each
// block where it lies: the byte after every block must be part of the text.
// Gives up early (the count is then of no use) once a piece before this one
// has found a NUL.
template <class Isa>
PieceCount CountBlocks(const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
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

// Counts the line ends of the piece [begin, end) before its first NUL,
// leaving out one in the piece's last byte and one right before the NUL
// (whether they end a line is left to the next byte; no line starts after
// them in any case). Reads no byte outside the piece.
template <class Isa>
PieceCount CountInside(const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
                       const std::atomic<std::size_t>& first_nul_piece) {
  if (begin >= end) return {};
  // The blocks before the last see their next byte inside the piece.
  const std::size_t last_block = begin + (end - begin - 1) / kBlock * kBlock;
  PieceCount result = CountBlocks<Isa>(text, begin, last_block, piece, first_nul_piece);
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

// Most blocks hold few line ends: their starts are written two at a time
// whatever their number (a place not needed is written over next, or is left
// alone when it is at the limit), which keeps the loop free of branches that
// could not be foreseen.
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

#if READER_SIMD_X86
// Blocks dense with line ends (empty or very short lines) have their starts
// written eight at a time, a byte of the mask at once: the places of its set
// bits come from a table, and each store writes eight starts of which only
// as many as the byte has bits are kept (the rest is written over next).
constexpr int kDenseFrom = 8;
// Room a dense block needs after `out`: its 64 starts at most, and the 7
// places the last store may write past them.
constexpr std::ptrdiff_t kDenseRoom = 64 + 8;

struct BitPlaces {
  alignas(32) std::uint32_t places[256][8];
};
constexpr BitPlaces MakeBitPlaces() {
  BitPlaces table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned n = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((byte >> bit) & 1) table.places[byte][n++] = bit;
    }
  }
  return table;
}
constexpr BitPlaces kBitPlaces = MakeBitPlaces();

// Writes the start after each line end in `ends`, the block at `at`, to
// `out`, which has kDenseRoom places of room. Returns the place after the
// last start.
READER_AVX2 std::uint32_t* WriteDenseStarts(std::uint64_t ends, std::size_t at,
                                            std::uint32_t* out) {
  __m256i next = _mm256_set1_epi32(static_cast<int>(at + 1));
  const __m256i eight = _mm256_set1_epi32(8);
  for (int part = 0; part < 8; ++part) {
    const auto byte = static_cast<unsigned>(ends >> (8 * part)) & 0xFF;
    const __m256i places =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kBitPlaces.places[byte]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi32(places, next));
    out += std::popcount(byte);
    next = _mm256_add_epi32(next, eight);
  }
  return out;
}
#endif

// Writes the start after each line end in [begin, end), which holds no NUL,
// scanning each block where it lies (the byte after every block must be part
// of the text), to `out` and on; nothing at or after `limit` is written.
// Returns the place after the last start. The NULs seen are added to `nuls`
// (as bits of their blocks; only whether there are any means something).
template <class Isa, class Start>
Start* FillBlocks(const Byte* text, std::size_t begin, std::size_t end, Start* out, Start* limit,
                  std::uint64_t& nuls) {
  for (std::size_t p = begin; p < end; p += kBlock) {
    const Masks masks = Isa::Scan(text + p);
    const std::uint64_t valid = Below(end - p);
    nuls |= masks.nuls & valid;
    const std::uint64_t ends = masks.ends & valid;
#if READER_SIMD_X86
    if constexpr (std::is_same_v<Isa, Avx2Scan> && std::is_same_v<Start, std::uint32_t>) {
      if (std::popcount(ends) >= kDenseFrom && limit - out >= kDenseRoom) {
        out = WriteDenseStarts(ends, p, out);
        continue;
      }
    }
#endif
    out = WriteStarts(ends, p, out, limit);
  }
  return out;
}

// Writes the start after each line end in [begin, end), which holds no NUL,
// to [out, limit), which has at least the room they need; returns the place
// after the last start. Reads no byte after the one at `end`, which decides
// about a CR right before it. The NULs of [begin, end) are added to `nuls`,
// so that a text not known to be free of them can be filled in one pass
// (and the starts thrown away when it had one).
template <class Isa, class Start>
Start* FillInside(const Byte* text, std::size_t begin, std::size_t end, Start* out, Start* limit,
                  std::uint64_t& nuls) {
  if (begin >= end) return out;
  const std::size_t last_block = begin + (end - begin - 1) / kBlock * kBlock;
  out = FillBlocks<Isa>(text, begin, last_block, out, limit, nuls);
  const std::size_t n = end - last_block;
  alignas(kBlock) Byte copy[2 * kBlock] = {};
  std::memcpy(copy, text + last_block, n + 1);
  const Masks masks = Isa::Scan(copy);
  nuls |= masks.nuls & Below(n);
  return WriteStarts(masks.ends & Below(n), last_block, out, limit);
}

#if READER_SIMD_X86
// The vector kernels are compiled for their instructions as a whole, with the
// scan inlined.
READER_SSE2 __attribute__((flatten)) PieceCount CountInsideSse2(
    const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
    const std::atomic<std::size_t>& first_nul_piece) {
  return CountInside<Sse2Scan>(text, begin, end, piece, first_nul_piece);
}
READER_AVX2 __attribute__((flatten)) PieceCount CountInsideAvx2(
    const Byte* text, std::size_t begin, std::size_t end, std::size_t piece,
    const std::atomic<std::size_t>& first_nul_piece) {
  return CountInside<Avx2Scan>(text, begin, end, piece, first_nul_piece);
}
template <class Start>
READER_SSE2 __attribute__((flatten)) Start* FillInsideSse2(const Byte* text, std::size_t begin,
                                                           std::size_t end, Start* out,
                                                           Start* limit, std::uint64_t& nuls) {
  return FillInside<Sse2Scan>(text, begin, end, out, limit, nuls);
}
template <class Start>
READER_AVX2 __attribute__((flatten)) Start* FillInsideAvx2(const Byte* text, std::size_t begin,
                                                           std::size_t end, Start* out,
                                                           Start* limit, std::uint64_t& nuls) {
  return FillInside<Avx2Scan>(text, begin, end, out, limit, nuls);
}
#endif

PieceCount CountWith(Scan scan, const Byte* text, std::size_t begin, std::size_t end,
                     std::size_t piece, const std::atomic<std::size_t>& first_nul_piece) {
  switch (scan) {
#if READER_SIMD_X86
    case Scan::kAvx2:
      return CountInsideAvx2(text, begin, end, piece, first_nul_piece);
    case Scan::kSse2:
      return CountInsideSse2(text, begin, end, piece, first_nul_piece);
#endif
    default:
      return CountInside<PortableScan>(text, begin, end, piece, first_nul_piece);
  }
}

template <class Start>
Start* FillWith(Scan scan, const Byte* text, std::size_t begin, std::size_t end, Start* out,
                Start* limit, std::uint64_t& nuls) {
  switch (scan) {
#if READER_SIMD_X86
    case Scan::kAvx2:
      return FillInsideAvx2(text, begin, end, out, limit, nuls);
    case Scan::kSse2:
      return FillInsideSse2(text, begin, end, out, limit, nuls);
#endif
    default:
      return FillInside<PortableScan>(text, begin, end, out, limit, nuls);
  }
}

[[noreturn]] void CannotStoreLines() { throw EOutOfResources(std::string(kInsertLineMessage)); }

Block TakeStarts(std::size_t count, bool wide) {
  Block starts;
  if (count > 0 && !starts.Allocate(count * (wide ? 8 : 4), memory::Pages::kHuge)) {
    CannotStoreLines();
  }
  return starts;
}

// Lowers `first` to `piece` unless it is already lower.
void NoteNulPiece(std::atomic<std::size_t>& first, std::size_t piece) {
  std::size_t seen = first.load();
  while (piece < seen && !first.compare_exchange_weak(seen, piece)) {
  }
}

// The store of the split lines; a large tail of bytes after the first NUL,
// which are never shown, is given back.
LineStore StoreOf(Block text, std::size_t text_end, Block starts, std::size_t count, bool wide,
                  std::vector<std::size_t> rises) {
  if (text.bytes() - text_end >= kShrinkSlack) {
    if (text_end == 0) {
      text.Reset();
    } else {
      (void)text.Resize(text_end);
    }
  }
  return LineStore(std::move(text), text_end, std::move(starts), count, wide, std::move(rises));
}

}  // namespace

bool SplitScanAvailable(Scan scan) noexcept { return simd::Available(scan); }

LineCounter::LineCounter(const char* text, std::size_t size, const SplitTuning& tuning)
    : LineCounter(text, size, tuning, true) {}

LineCounter::LineCounter(const char* text, std::size_t size, const SplitTuning& tuning,
                         bool starts_up_front)
    : text_(reinterpret_cast<const Byte*>(text)),
      size_(size),
      piece_bytes_(tuning.chunk_bytes != 0 ? tuning.chunk_bytes : kDefaultPieceBytes),
      scan_(simd::Resolve(tuning.scan)),
      max_lines_(tuning.max_lines),
      wide_(tuning.wide_starts),
      pieces_(size == 0 ? 0 : (size - 1) / piece_bytes_ + 1),
      first_nul_piece_(kNone),
      capacity_(tuning.max_lines),
      text_end_(size) {
  // A text has at most one line for each of its bytes.
  const std::size_t most = std::min(size, max_lines_);
  // Past 4 GiB the starts stay 32-bit, their 4 GiB told by the store's
  // rises, where no piece reaches across a multiple of 4 GiB.
  rising_ =
      !wide_ && LineStore::NeedsWideStarts(size) && (std::uint64_t{1} << 32) % piece_bytes_ == 0;
  const bool wide_text = wide_ || (LineStore::NeedsWideStarts(size) && !rising_);
  if (starts_up_front && most > 0 &&
      starts_.Allocate(most * (wide_text ? sizeof(std::uint64_t) : sizeof(std::uint32_t)),
                       memory::Pages::kHuge)) {
    capacity_ = most;
    wide_array_ = wide_text;
    scratch_relative_ = wide_text;
    try {
      spare_scratch_.reserve(kMostScratch);
    } catch (const std::exception&) {
      // No scratch blocks: every piece is scanned twice.
      scratch_made_ = kMostScratch;
    }
  } else if ((wide_text || rising_) && most > 0 &&
             piece_bytes_ <= std::numeric_limits<std::uint32_t>::max()) {
    // The starts of a piece are kept as offsets into it, which 32 bits hold.
    try {
      spare_scratch_.reserve(kMostScratch);
      keep_starts_ = true;
      scratch_relative_ = true;
    } catch (const std::exception&) {
      // Nothing kept: every piece is scanned twice.
    }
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
  if (piece.inside == 0) return;
  const std::uint32_t* const written =
      piece.kept != nullptr ? piece.kept : piece.scratch.as<const std::uint32_t>();
  if (written != nullptr) {
    if constexpr (std::is_same_v<Start, std::uint32_t>) {
      if (!scratch_relative_) {
        std::memcpy(out, written, piece.inside * sizeof(Start));
        return;
      }
    }
    for (std::size_t i = 0; i < piece.inside; ++i) out[i] = static_cast<Start>(begin + written[i]);
    return;
  }
  std::uint64_t nuls = 0;
  FillWith(scan_, text_, begin, piece.text_end - 1, out, limit, nuls);
}

bool LineCounter::DenseAt(std::size_t begin, std::size_t end) const noexcept {
  constexpr std::size_t kLookedAt = 1024;
  const Byte* const first = text_ + begin;
  const std::size_t n = std::min(end - begin, kLookedAt);
  const auto ends = static_cast<std::size_t>(
      std::count_if(first, first + n, [](Byte byte) { return byte == '\n' || byte == '\r'; }));
  return ends * kDenseText > n;
}

Block LineCounter::TakeScratch() noexcept {
  {
    const std::lock_guard lock(mutex_);
    if (!spare_scratch_.empty()) {
      Block scratch = std::move(spare_scratch_.back());
      spare_scratch_.pop_back();
      return scratch;
    }
    if (scratch_made_ >= kMostScratch) return Block();
    ++scratch_made_;
  }
  Block scratch;
  (void)scratch.Allocate((piece_bytes_ + kScratchRoom) * sizeof(std::uint32_t));
  return scratch;
}

void LineCounter::GiveScratch(Block scratch) noexcept {
  if (scratch.data() == nullptr) return;
  const std::lock_guard lock(mutex_);
  // Room for every scratch block made was kept up front.
  if (spare_scratch_.size() < spare_scratch_.capacity()) {
    spare_scratch_.push_back(std::move(scratch));
  }
}

std::uint32_t* LineCounter::KeepRoom(std::size_t count, std::size_t& chunk) noexcept {
  // Each time the chunks reach past another multiple of this much, they grow
  // only while the machine still has this much to give: kept starts only
  // spare a scan, and must never be what takes the last of the memory.
  constexpr std::size_t kCheckedFrom = std::size_t{64} << 20;
  const std::lock_guard lock(mutex_);
  const std::size_t room =
      kept_.empty() ? 0 : kept_.back().bytes() / sizeof(std::uint32_t) - kept_used_;
  if (count > room) {
    const std::size_t bytes = std::max(kKeptChunkBytes, count * sizeof(std::uint32_t));
    if ((kept_bytes_ + bytes) / kCheckedFrom != kept_bytes_ / kCheckedFrom &&
        !memory::CanGive(std::max(bytes, kCheckedFrom))) {
      return nullptr;
    }
    Block block;
    if (!block.Allocate(bytes, memory::Pages::kHuge)) return nullptr;
    try {
      kept_.push_back(std::move(block));
    } catch (const std::exception&) {
      return nullptr;
    }
    kept_used_ = 0;
    kept_bytes_ += bytes;
  }
  chunk = kept_.size() - 1;
  std::uint32_t* const at = kept_.back().as<std::uint32_t>() + kept_used_;
  kept_used_ += count;
  return at;
}

void LineCounter::DropKept() noexcept {
  for (Piece& piece : pieces_) piece.kept = nullptr;
  kept_.clear();
  kept_used_ = 0;
  kept_bytes_ = 0;
}

template <class Start>
void LineCounter::FillAll(Start* out, unsigned threads) {
  // How many pieces with starts in each chunk of kept_ are still to be
  // filled; the thread that fills the last of them gives the chunk back.
  // Without room for the counts the chunks go with the counter.
  const std::unique_ptr<std::atomic<std::size_t>[]> users(
      kept_.empty() ? nullptr : new (std::nothrow) std::atomic<std::size_t>[kept_.size()]);
  if (users != nullptr) {
    for (std::size_t chunk = 0; chunk < kept_.size(); ++chunk) users[chunk].store(0);
    for (const Piece& piece : pieces_) {
      if (piece.kept != nullptr) users[piece.chunk].fetch_add(1, std::memory_order_relaxed);
    }
  }
  ForEachPiece(Pieces(), threads, [&](std::size_t index) {
    const Piece& piece = pieces_[index];
    if (piece.starts > 0) Fill(index, out);
    if (piece.kept != nullptr && users != nullptr &&
        users[piece.chunk].fetch_sub(1, std::memory_order_acq_rel) == 1) {
      kept_[piece.chunk].Reset();
    }
  });
}

// Where the starts are written as the pieces are placed, a piece is scanned
// once: its starts go to a scratch block while they are counted, and are
// copied to their place once it is known. A piece with a NUL is counted again
// the usual way, and so is one when no scratch block is left. Where the starts
// are kept for SplitCounted instead, they are written the same way as offsets
// into the piece, and copied to kept_ at the count's exact size.
bool LineCounter::CountWritingStarts(std::size_t index, std::size_t begin, std::size_t end,
                                     std::size_t& ends) noexcept {
  Block scratch = TakeScratch();
  if (scratch.data() == nullptr) return false;
  Piece& piece = pieces_[index];
  std::uint64_t nuls = 0;
  auto* const first = scratch.as<std::uint32_t>();
  std::uint32_t* const limit = first + piece_bytes_ + kScratchRoom;
  std::uint32_t* const after =
      scratch_relative_ ? FillWith(scan_, text_ + begin, 0, end - 1 - begin, first, limit, nuls)
                        : FillWith(scan_, text_, begin, end - 1, first, limit, nuls);
  if (nuls != 0 || text_[end - 1] == 0) {
    GiveScratch(std::move(scratch));
    return false;
  }
  ends = static_cast<std::size_t>(after - first);
  if (!keep_starts_) {
    piece.scratch = std::move(scratch);
    return true;
  }
  std::size_t chunk = 0;
  std::uint32_t* const kept = ends > 0 ? KeepRoom(ends, chunk) : nullptr;
  if (kept != nullptr) {
    std::memcpy(kept, first, ends * sizeof(std::uint32_t));
    piece.kept = kept;
    piece.chunk = chunk;
  }
  GiveScratch(std::move(scratch));
  return true;
}

void LineCounter::WritePlaced(std::size_t from, std::size_t to) noexcept {
  for (std::size_t placed = from; placed < to; ++placed) {
    if (pieces_[placed].starts > 0) {
      if (wide_array_) {
        Fill(placed, starts_.as<std::uint64_t>());
      } else {
        Fill(placed, starts_.as<std::uint32_t>());
      }
    }
    GiveScratch(std::move(pieces_[placed].scratch));
  }
}

void LineCounter::Count(std::size_t index) noexcept {
  const std::size_t begin = PieceBegin(index);
  const std::size_t end = std::min(size_, begin + piece_bytes_);
  Piece& piece = pieces_[index];
  PieceCount count;
  // Text dense with line ends (lines of a few bytes) is counted first all the
  // same: counting it is cheap, and its starts would fill scratch blocks as
  // large as the text four times over. The piece counted last, and the
  // first bytes of this one, tell.
  const bool filled = (starts_.data() != nullptr || keep_starts_) && end - begin > 1 &&
                      !dense_.load(std::memory_order_relaxed) && !DenseAt(begin, end) &&
                      CountWritingStarts(index, begin, end, count.ends);
  if (!filled) count = CountWith(scan_, text_, begin, end, index, first_nul_piece_);
  dense_.store(count.ends * kDenseText > end - begin, std::memory_order_relaxed);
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
  if (starts_.data() != nullptr) WritePlaced(from, to);
}

Block LineCounter::CountedStarts(unsigned threads, bool& wide) {
  const std::size_t count = next_slot_;
  Block starts;
  if (starts_.data() != nullptr) {
    // Written already; the pages no line needs are given back.
    starts = std::move(starts_);
    wide = wide_array_;
    if (count == 0) {
      starts.Reset();
    } else {
      (void)starts.Resize(count * (wide ? sizeof(std::uint64_t) : sizeof(std::uint32_t)));
    }
    return starts;
  }
  wide = wide_ || (LineStore::NeedsWideStarts(text_end_) && !rising_);
  if (count > 0 && !starts.Allocate(count * (wide ? 8 : 4), memory::Pages::kHuge)) {
    // The kept starts may be what leaves no room: the text is scanned
    // again instead of them.
    if (kept_.empty()) CannotStoreLines();
    DropKept();
    starts = TakeStarts(count, wide);
  }
  if (wide) {
    FillAll(starts.as<std::uint64_t>(), threads);
  } else {
    FillAll(starts.as<std::uint32_t>(), threads);
  }
  return starts;
}

LineStore SplitCounted(Block text, std::size_t size, LineCounter& counter, unsigned threads) {
  if (size > text.bytes()) throw std::invalid_argument("SplitCounted: the text is past its block");
  if (threads == 0) threads = UsableProcessors();
  if (size != counter.size_ || text.as<const Byte>() != counter.text_) {
    SplitTuning tuning;
    tuning.scan = counter.scan_;
    tuning.threads = threads;
    tuning.chunk_bytes = counter.piece_bytes_;
    tuning.max_lines = counter.max_lines_;
    tuning.wide_starts = counter.wide_;
    return SplitLines(std::move(text), size, tuning);
  }

  // The pieces nobody took in yet are taken in now.
  std::vector<std::size_t> missing;
  for (std::size_t piece = 0; piece < counter.Pieces(); ++piece) {
    if (!counter.pieces_[piece].counted) missing.push_back(piece);
  }
  ForEachPiece(missing.size(), threads, [&](std::size_t i) { counter.Count(missing[i]); });
  // Every piece is counted: the scratch blocks go before the starts' array
  // grows.
  counter.spare_scratch_.clear();
  if (counter.too_many_ || counter.next_slot_ > counter.max_lines_) CannotStoreLines();

  const std::size_t text_end = counter.text_end_;
  bool wide = false;
  Block starts = counter.CountedStarts(threads, wide);
  // 32-bit starts past 4 GiB: the lines of each further 4 GiB begin with the
  // first start of the piece that begins there.
  std::vector<std::size_t> rises;
  if (!wide && LineStore::NeedsWideStarts(text_end)) {
    try {
      for (std::uint64_t from = std::uint64_t{1} << 32; from < text_end;
           from += std::uint64_t{1} << 32) {
        rises.push_back(
            counter.pieces_[static_cast<std::size_t>(from / counter.piece_bytes_)].slot);
      }
    } catch (const std::exception&) {
      CannotStoreLines();
    }
  }
  return StoreOf(std::move(text), text_end, std::move(starts), counter.next_slot_, wide,
                 std::move(rises));
}

LineStore SplitLines(Block text, std::size_t size, const SplitTuning& tuning) {
  const unsigned threads = tuning.threads != 0 ? tuning.threads : UsableProcessors();
  // A piece's starts are written right after it was counted, while it is in
  // the cache, when the pieces before it are counted; else the thread that
  // counts the last of those writes them. With two threads the one that
  // writes the other's pieces is matched by the other counting on; with more,
  // one late piece would leave the writing of most of the text to one thread
  // while the others wait. There the starts are written in a second pass, the
  // threads taking pieces in turn, into an array of the exact size.
  constexpr unsigned kWriteWhileCountingUpTo = 2;
  LineCounter counter(text.as<const char>(), size, tuning, threads <= kWriteWhileCountingUpTo);
  return SplitCounted(std::move(text), size, counter, threads);
}

LineStore SplitLines(Block text, std::size_t size, unsigned threads) {
  SplitTuning tuning;
  tuning.threads = threads;
  return SplitLines(std::move(text), size, tuning);
}

LineStore SplitLines(std::string_view text, const SplitTuning& tuning) {
  Block block;
  if (!block.Allocate(text.size())) throw EOutOfMemory(std::string(kOutOfMemoryMessage));
  if (!text.empty()) std::memcpy(block.data(), text.data(), text.size());
  return SplitLines(std::move(block), text.size(), tuning);
}

}  // namespace reader
