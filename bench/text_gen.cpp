#include "text_gen.h"

#include <algorithm>
#include <cstring>

namespace reader::bench {
namespace {

constexpr std::size_t kPoolBytes = 1 << 16;
constexpr std::uint32_t kMaxRun = 24;
// Content bytes of a line: 0..116, so with its line end a line averages about
// 60 bytes.
constexpr std::uint32_t kMaxContent = 116;
// Without line ends the text is handed out in pieces of this size.
constexpr std::size_t kEndlessPiece = 4096;

}  // namespace

MixedText::MixedText(std::uint64_t seed, bool line_ends) : random_(seed), line_ends_(line_ends) {
  ascii_.resize(kPoolBytes);
  for (char& c : ascii_) c = static_cast<char>(0x20 + random_.Below(0x7F - 0x20));
  wide_.resize(kPoolBytes);
  for (std::size_t i = 0; i < kPoolBytes; i += 2) {
    unsigned lead;
    unsigned trail;
    if (random_.Below(8) != 0) {
      // The common Chinese range: leads B0..F7, trails A1..FE.
      lead = 0xB0 + random_.Below(0xF8 - 0xB0);
      trail = 0xA1 + random_.Below(0xFF - 0xA1);
    } else {
      // Anywhere in the code page, trails that look like ASCII ("@", "\\", "a") included.
      lead = 0x81 + random_.Below(0xFF - 0x81);
      do trail = 0x40 + random_.Below(0xFF - 0x40);
      while (trail == 0x7F);
    }
    wide_[i] = static_cast<char>(lead);
    wide_[i + 1] = static_cast<char>(trail);
  }
}

void MixedText::NextLine() {
  line_.clear();
  taken_ = 0;
  const std::size_t content = line_ends_ ? random_.Below(kMaxContent + 1) : kEndlessPiece;
  bool wide = random_.Below(2) != 0;
  while (line_.size() < content) {
    const std::size_t left = content - line_.size();
    const std::uint64_t r = random_.Next();
    std::size_t run = 1 + (r & 0xFF) % kMaxRun;
    const std::size_t from = (r >> 16) % (kPoolBytes - kMaxRun);
    if (wide && left >= 2) {
      run = std::min(run & ~std::size_t{1}, left & ~std::size_t{1});
      if (run == 0) run = 2;
      line_.append(wide_, from & ~std::size_t{1}, run);
    } else {
      line_.append(ascii_, from, std::min(run, left));
    }
    wide = !wide;
  }
  if (!line_ends_) return;
  switch (random_.Below(6)) {
    case 0:
    case 1:
    case 2:
      line_.push_back('\n');
      break;
    case 3:
    case 4:
      line_.append("\r\n");
      break;
    default:
      line_.push_back('\r');
      break;
  }
}

void MixedText::Fill(char* out, std::size_t bytes) {
  while (bytes > 0) {
    if (taken_ == line_.size()) NextLine();
    const std::size_t n = std::min(bytes, line_.size() - taken_);
    std::memcpy(out, line_.data() + taken_, n);
    taken_ += n;
    out += n;
    bytes -= n;
  }
}

}  // namespace reader::bench
