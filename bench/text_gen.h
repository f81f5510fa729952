// Deterministic text for measurements: a mix of ASCII runs and double-byte
// code page 936 runs, in lines of about 60 bytes with LF, CR LF and CR line
// ends mixed. The same seed always gives the same bytes, however the output is
// cut into calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reader::bench {

// A small fast generator of 64-bit numbers (splitmix64).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, bound).
  std::uint32_t Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(((Next() >> 32) * bound) >> 32);
  }

 private:
  std::uint64_t state_;
};

class MixedText {
 public:
  // `line_ends`: false gives one endless line (no CR or LF at all).
  explicit MixedText(std::uint64_t seed, bool line_ends = true);

  // Writes the next `bytes` bytes of the text to `out`. Never writes NUL.
  void Fill(char* out, std::size_t bytes);

 private:
  void NextLine();

  Random random_;
  bool line_ends_;
  std::string ascii_;  // printable ASCII, 0x20..0x7E
  std::string wide_;   // double-byte characters, lead then trail
  std::string line_;   // the line being handed out, with its line end
  std::size_t taken_ = 0;
};

}  // namespace reader::bench
