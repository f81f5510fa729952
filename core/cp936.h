// Byte rules of code page 936 (GBK), the 8-bit text of every string the
// program holds: the double-byte rule of char_rule.h. A trail byte may look
// like an ASCII character ("\\", ".", "A") and must never be taken for one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "char_rule.h"

namespace reader::cp936 {

constexpr bool IsLeadByte(unsigned char byte) { return chars::IsLead(byte); }
constexpr bool IsTrailByte(unsigned char byte) {
  return chars::IsTrail(CharRule::kDoubleByte, byte);
}

// Length in bytes of the character starting at text[pos]: 2 for a lead byte
// followed by a trail byte, else 1. pos must be < text.size().
inline std::size_t CharLength(std::string_view text, std::size_t pos) {
  return reader::CharLength(CharRule::kDoubleByte, text, pos);
}

using chars::AsciiLower;

// Index of the last single-byte character `c` in text (never a trail byte), or
// npos.
std::size_t FindLastChar(std::string_view text, char c);
// Index of the first single-byte character `c` in text, or npos.
std::size_t FindFirstChar(std::string_view text, char c);

}  // namespace reader::cp936
