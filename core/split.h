// Splitting a text into lines: a line ends at CR, LF or CR LF, and the text
// ends at its first NUL byte or at its end. The split finds where each line
// starts and where the text ends; it copies no bytes, and it reads no byte
// after the text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "line_store.h"
#include "scan.h"

namespace reader {

// How the split goes about its work. The lines never depend on it: tests and
// benchmarks use it to hold the scans against each other and the line rule.
struct SplitTuning {
  using Scan = reader::Scan;
  Scan scan = Scan::kBest;
  // The most threads (0: as many as the process may run on).
  unsigned threads = 0;
  // Bytes of text a piece holds (0: a size that stays in a processor's cache).
  std::size_t chunk_bytes = 0;
  // The most lines the store may get.
  std::size_t max_lines = LineStore::kMaxLines;
  // 64-bit line starts even where 32 bits would do.
  bool wide_starts = false;
};

// Whether this build and this processor can run `scan`; the split runs the
// best scan instead of one it cannot.
bool SplitScanAvailable(SplitTuning::Scan scan) noexcept;

// Splits the first `size` bytes of `text` (which holds at least that many)
// and returns the store of its lines, which adopts `text`'s block. `threads`
// is the most threads the split may use (0: one for each processor the
// process may run on); helper threads are joined before it returns. Raises
// EOutOfResources "Unable to insert a line" when the text has more lines than
// a list can hold or their starts cannot be stored.
LineStore SplitLines(Block text, std::size_t size, unsigned threads = 0);
LineStore SplitLines(Block text, std::size_t size, const SplitTuning& tuning);

// SplitLines for a copy of `text`, in a block of its own; raises EOutOfMemory
// "Out of memory" when that block cannot be had.
LineStore SplitLines(std::string_view text, const SplitTuning& tuning = {});

// Splits a text piece by piece while it is still arriving: each piece is
// counted right after it was read, while it is in the cache, and its starts
// are written at once when the counts of all pieces before it are in (else by
// whoever brings in the last of those). A piece is looked at with the last
// byte of the piece before it and never with bytes of a later one. SplitLines
// takes a text already in memory the same way, its pieces counted in turn by
// the threads of the split.
//
// The starts go to an array taken up front for as many lines as the text
// could have, of which only the pages written take memory, and which is cut
// to the exact size at the end; where that cannot be had, the counts are kept
// and SplitCounted writes the starts into an exactly sized array. A text past
// 4 GiB keeps 32-bit starts (LineStore's rises tell their 4 GiB) where no
// piece reaches across a multiple of 4 GiB, else takes 64-bit ones; without
// the array up front it has the starts of each piece kept as they were
// counted, as 32-bit offsets into the piece, which SplitCounted then only
// places instead of scanning the text again.
class LineCounter {
 public:
  // For the `size` bytes at `text`, in pieces of `tuning.chunk_bytes` (0: a
  // size that stays in a processor's cache), counted with `tuning.scan`, for
  // at most `tuning.max_lines` lines.
  LineCounter(const char* text, std::size_t size, const SplitTuning& tuning = {});
  LineCounter(const LineCounter&) = delete;
  LineCounter& operator=(const LineCounter&) = delete;

  std::size_t PieceBytes() const noexcept { return piece_bytes_; }
  std::size_t Pieces() const noexcept { return pieces_.size(); }
  // Takes in piece `piece`, the bytes [piece * PieceBytes(), (piece + 1) *
  // PieceBytes()) of the text, cut at its size, once they are in; at most
  // once a piece. Different pieces may be taken in on different threads at
  // the same time, in any order.
  void Count(std::size_t piece) noexcept;

 private:
  friend LineStore SplitCounted(Block, std::size_t, LineCounter&, unsigned);
  friend LineStore SplitLines(Block, std::size_t, const SplitTuning&);
  // `starts_up_front`: whether to try for the array taken up front.
  LineCounter(const char* text, std::size_t size, const SplitTuning& tuning, bool starts_up_front);
  struct Piece {
    std::size_t inside =
        0;  // line ends before the text's end in the piece, except in its last byte
    std::size_t text_end = 0;  // the piece's end, or its first NUL
    std::size_t slot = 0;      // where its first start goes, once placed
    std::size_t starts = 0;    // how many starts it has, once placed
    bool has_nul = false;
    bool counted = false;
    // Where the starts are kept (see kept_): its starts after the one at its
    // first byte, as offsets from that byte, in chunk `chunk` of kept_. Null
    // when they were not kept, and the piece is scanned again. Written by
    // the counting thread before it marks the piece counted, read after the
    // counting is over.
    const std::uint32_t* kept = nullptr;
    std::size_t chunk = 0;
    // Its starts, when they were written while it was counted. Written by
    // the counting thread before it marks the piece counted (under mutex_),
    // read and given back by the thread that places the piece, after.
    Block scratch;
  };
  // Scratch blocks for the starts of pieces counted before their place is
  // known: at most kMostScratch, each for a piece's starts and kScratchRoom
  // places more (a dense block's last store writes past its starts). Taken
  // and given back on any counting thread; mutex_ guards the spare ones.
  static constexpr std::size_t kMostScratch = 16;
  static constexpr std::size_t kScratchRoom = 128;
  // Whether the text at [begin, end) starts with more line ends than one for
  // every kDenseText bytes.
  bool DenseAt(std::size_t begin, std::size_t end) const noexcept;
  Block TakeScratch() noexcept;
  void GiveScratch(Block scratch) noexcept;
  // Room in kept_ for `count` starts, and the chunk it lies in; null when no
  // memory is left for it. Any counting thread.
  std::uint32_t* KeepRoom(std::size_t count, std::size_t& chunk) noexcept;
  // Gives back every kept start: the pieces are scanned again instead.
  void DropKept() noexcept;
  // Counts [begin, end) of piece `index` by writing its starts to a scratch
  // block (or to kept_) on the way; false when the piece must be counted the
  // usual way instead (a NUL in it, or no scratch block left).
  bool CountWritingStarts(std::size_t index, std::size_t begin, std::size_t end,
                          std::size_t& ends) noexcept;
  // Writes the starts of the pieces [from, to) just placed.
  void WritePlaced(std::size_t from, std::size_t to) noexcept;
  // The starts' array of a counter whose every piece is counted: the one
  // written while counting, or one filled now; `wide` tells its kind.
  Block CountedStarts(unsigned threads, bool& wide);
  // Writes the starts of every piece to `out` on up to `threads` threads; a
  // chunk of kept_ is given back as soon as the starts in it are placed.
  template <class Start>
  void FillAll(Start* out, unsigned threads);
  std::size_t PieceBegin(std::size_t piece) const noexcept { return piece * piece_bytes_; }
  // Places the counted pieces that follow the placed ones; returns the first
  // of them, and `placed_` is past the last.
  std::size_t PlaceCounted() noexcept;
  template <class Start>
  void Fill(std::size_t piece, Start* out) const noexcept;

  const unsigned char* text_;
  std::size_t size_;
  std::size_t piece_bytes_;
  SplitTuning::Scan scan_;
  std::size_t max_lines_;
  bool wide_;
  std::vector<Piece> pieces_;
  // The first piece known to hold a NUL: pieces after it need no count.
  std::atomic<std::size_t> first_nul_piece_;
  Block starts_;                      // starts for every line the text can have, or empty
  std::size_t capacity_;              // lines starts_ holds
  std::mutex mutex_;                  // guards what follows and the pieces' `counted`
  std::size_t placed_ = 0;            // pieces [0, placed_) have their slot
  std::size_t next_slot_ = 0;         // the slot after theirs
  std::size_t text_end_;              // where the text ends, once the last piece is placed
  bool too_many_ = false;             // the starts placed would not fit
  std::vector<Block> spare_scratch_;  // scratch blocks free for a piece
  std::size_t scratch_made_ = 0;      // scratch blocks made so far
  // Whether the pieces' starts are kept as they are counted (keep_starts_),
  // in chunks of kKeptChunkBytes or more taken as needed (kept_, under
  // mutex_); kept_used_ starts of the last chunk are in use.
  static constexpr std::size_t kKeptChunkBytes = std::size_t{4} << 20;
  bool keep_starts_ = false;
  // Whether the text reaches past 4 GiB and its starts are 32-bit all the
  // same, with rises (see LineStore); pieces then never reach across a
  // multiple of 4 GiB.
  bool rising_ = false;
  // Whether starts_ holds 64-bit starts.
  bool wide_array_ = false;
  // Whether scratch blocks and kept_ hold offsets into their piece (for
  // 64-bit starts) rather than the starts themselves.
  bool scratch_relative_ = false;
  std::vector<Block> kept_;
  std::size_t kept_used_ = 0;
  std::size_t kept_bytes_ = 0;  // of all chunks
  // Whether the piece counted last had a line end for every kDenseText bytes
  // or more; only how fast the split goes depends on it.
  static constexpr std::size_t kDenseText = 16;
  std::atomic<bool> dense_{false};
};

// SplitLines for a text `counter` took in (pieces it was not given are taken
// in here, on up to `threads` threads). `text` must be the block the counter
// looked at, its `size` bytes unchanged since.
LineStore SplitCounted(Block text, std::size_t size, LineCounter& counter, unsigned threads = 0);

}  // namespace reader
