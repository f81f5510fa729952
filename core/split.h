// Splitting a text into lines: a line ends at CR, LF or CR LF, and the text
// ends at its first NUL byte or at its end. The split finds where each line
// starts and where the text ends; it copies no bytes.
#pragma once

#include <cstddef>

#include "line_store.h"

namespace reader {

// Bytes of zero that must follow a text handed to SplitLines, so the scan can
// read whole vector registers without checking bounds.
inline constexpr std::size_t kSplitPadding = 64;

// Splits `text` of `size` bytes, followed by at least kSplitPadding zero
// bytes, and returns the store of its lines, which adopts `text`'s block.
// `threads` is the most threads the split may use (0: as many as it sees
// fit); helper threads are joined before it returns.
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
  // The most threads (0: as many as the processor has).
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

}  // namespace reader
