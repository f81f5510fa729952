// The scans the split and the search can run over text. Which one runs never
// changes a result: tests and benchmarks name one to hold the scans against
// each other and against the plain rules.
#pragma once

namespace reader {

enum class Scan {
  kBest,      // the fastest scan this processor offers
  kPortable,  // without vector instructions
  kSse2,      // 64 bytes at a time with SSE2
  kAvx2,      // 64 bytes at a time with AVX2
};

}  // namespace reader
