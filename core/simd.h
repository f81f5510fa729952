// What the vector scans of the split and the search share: the block of 64
// bytes they look at in one step, the mask of a block's first bytes, and
// which instruction sets the processor has (asked once a scan is chosen, on
// whatever thread chooses it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace reader::simd {

// The bytes one step of a scan covers: one bit of a 64-bit mask each.
inline constexpr std::size_t kBlock = 64;

// The bits of the `n` lowest positions of a block.
constexpr std::uint64_t Below(std::size_t n) {
  return n >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

#if defined(__x86_64__) || defined(__i386__)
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

}  // namespace reader::simd
