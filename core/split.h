// Splitting a text into lines: a line ends at CR, LF or CR LF, and the text
// ends at its first NUL byte or at its end. The split finds where each line
// starts and where the text ends; it copies no bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "line_store.h"

namespace reader {

// Bytes of zero that must follow a text handed to SplitLines, so the scan can
// read whole vector registers without checking bounds.
inline constexpr std::size_t kSplitPadding = 64;

// Splits `text` of `size` bytes, followed by at least kSplitPadding zero
// bytes, and returns the store of its lines, which adopts `text`'s block.
// `threads` is the most threads the split may use (0: one for each processor
// the process may run on); helper threads are joined before it returns.
// Raises EOutOfResources "Unable to insert a line" when the text has more
// lines than a list can hold or their starts cannot be stored.
LineStore SplitLines(Block text, std::size_t size, unsigned threads = 0);

// How the split goes about its work. The lines never depend on it: tests and
// benchmarks use it to hold the fast ways against the plain byte-by-byte rule.
struct SplitTuning {
  enum class Scan {
    kBest,       // the fastest scan this processor offers
    kReference,  // the rule walked byte by byte, on the calling thread only
    kPortable,   // 64-byte blocks without vector instructions
    kSse2,       // 64-byte blocks with SSE2
    kAvx2,       // 64-byte blocks with AVX2
  };
  Scan scan = Scan::kBest;
  // The most threads (0: as many as the process may run on).
  unsigned threads = 0;
  // Bytes of text a thread takes at a time (0: a few megabytes).
  std::size_t chunk_bytes = 0;
  // The most lines the store may get.
  std::size_t max_lines = LineStore::kMaxLines;
  // 64-bit line starts even where 32 bits would do.
  bool wide_starts = false;
};

// Whether this build and this processor can run `scan`; SplitLines runs the
// best scan instead of one it cannot.
bool SplitScanAvailable(SplitTuning::Scan scan) noexcept;

LineStore SplitLines(Block text, std::size_t size, const SplitTuning& tuning);

// Counts the line ends of a text piece by piece while the text is still
// arriving, so that each piece is counted right after it was read, while it is
// in the cache; SplitCounted then only has to write the starts. A piece is
// counted from its own bytes alone: nothing outside it is read.
class LineCounter {
 public:
  // For the `size` bytes at `text`, in pieces of `tuning.chunk_bytes` (0: a
  // size that stays in a processor's cache), counted with `tuning.scan`.
  LineCounter(const char* text, std::size_t size, const SplitTuning& tuning = {});
  LineCounter(const LineCounter&) = delete;
  LineCounter& operator=(const LineCounter&) = delete;

  std::size_t PieceBytes() const noexcept { return piece_bytes_; }
  std::size_t Pieces() const noexcept { return pieces_.size(); }
  // Counts piece `piece`, the bytes [piece * PieceBytes(), (piece + 1) *
  // PieceBytes()) of the text, cut at its size, once they are all in.
  // Different pieces may be counted on different threads at the same time.
  void Count(std::size_t piece) noexcept;

 private:
  friend LineStore SplitCounted(Block, std::size_t, LineCounter&, const SplitTuning&);
  struct Piece {
    std::size_t ends = 0;  // line ends before the first NUL, but a CR at the piece's end
    std::size_t nul = 0;   // where the first NUL is, or the piece's end without one
    bool has_nul = false;
    bool cr_at_end = false;  // the last byte is a CR: the next piece tells if it ends a line
    bool counted = false;
  };
  const unsigned char* text_;
  std::size_t size_;
  std::size_t piece_bytes_;
  SplitTuning::Scan scan_;
  std::vector<Piece> pieces_;
  // The first piece known to hold a NUL: pieces after it need no count.
  std::atomic<std::size_t> first_nul_piece_;
};

// SplitLines for a text whose pieces `counter` counted (pieces it was not
// given are counted here). `text` must be the block the counter looked at,
// its `size` bytes unchanged since; its bytes after them need not be zero.
LineStore SplitCounted(Block text, std::size_t size, LineCounter& counter,
                       const SplitTuning& tuning = {});

}  // namespace reader
