// How FindLine goes about its work. The lines found never depend on it: the
// tests and the benchmarks use it to hold the scans and small pieces against
// a plain search.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "scan.h"

namespace reader {

// Of search.h, which implements this tuning and so includes this file.
class LineStore;
struct SearchRequest;
struct SearchControl;

struct SearchTuning {
  using Scan = reader::Scan;
  Scan scan = Scan::kBest;
  // Bytes of text a thread takes at a time (0: the default, about 1 MiB).
  std::size_t piece_bytes = 0;
  // Bytes between the points where the character boundaries of a line longer
  // than this are worked out once for all threads (0: the default, 64 KiB).
  std::size_t sync_bytes = 0;
  // When set, gets the bytes the threads compared, walked and matched in
  // their checks of candidates: the work beyond the scan, for tests that
  // bound it.
  std::atomic<std::uint64_t>* work = nullptr;
};

// Whether this build and this processor can run `scan`; FindLine runs the
// best scan instead of one it cannot.
bool SearchScanAvailable(SearchTuning::Scan scan) noexcept;

std::int32_t FindLine(const LineStore& store, const SearchRequest& request, SearchControl& control,
                      unsigned threads, const SearchTuning& tuning);

}  // namespace reader
