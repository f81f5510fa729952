// What the vector scans of the split and the search share: the block of 64
// bytes they look at in one step, the mask of a block's first bytes, and
// which instruction sets the processor has (asked once a scan is chosen, on
// whatever thread chooses it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"

// READER_SIMD_X86: whether the x86 vector scans are compiled. Their kernels
// are compiled for their instructions alone (READER_SSE2, READER_AVX2) and run
// only where the processor has them: SSE2 comes with every x86-64 processor
// but not with every 32-bit one.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define READER_SIMD_X86 1
#define READER_SSE2 __attribute__((target("sse2")))
#define READER_AVX2 __attribute__((target("avx2,bmi,popcnt")))
#else
#define READER_SIMD_X86 0
#endif

namespace reader::simd {

// The bytes one step of a scan covers: one bit of a 64-bit mask each.
inline constexpr std::size_t kBlock = 64;

// The bits of the `n` lowest positions of a block.
constexpr std::uint64_t Below(std::size_t n) {
  return n >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

#if READER_SIMD_X86
inline bool HasSse2() noexcept {
#if defined(__SSE2__)
  return true;
#else
  return __builtin_cpu_supports("sse2");
#endif
}

// AVX2 with the bit instructions the scans use on its masks.
inline bool HasAvx2() noexcept {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}
#endif

// Whether this build and this processor can run `scan`.
inline bool Available(Scan scan) noexcept {
  switch (scan) {
    case Scan::kBest:
    case Scan::kPortable:
      return true;
#if READER_SIMD_X86
    case Scan::kSse2:
      return HasSse2();
    case Scan::kAvx2:
      return HasAvx2();
#endif
    default:
      return false;
  }
}

// `scan` where it can run, and otherwise the best scan there is.
inline Scan Resolve(Scan scan) noexcept {
  if (scan != Scan::kBest && Available(scan)) return scan;
#if READER_SIMD_X86
  if (HasAvx2()) return Scan::kAvx2;
  if (HasSse2()) return Scan::kSse2;
#endif
  return Scan::kPortable;
}

}  // namespace reader::simd
