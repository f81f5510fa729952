// Byte rules of code page 936 (GBK), the 8-bit text of every string the
// program holds. A double-byte character is a lead byte 0x81..0xFE followed by
// a trail byte; a trail byte may look like an ASCII character ("\\", ".",
// "A") and must never be taken for one.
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

// Length in bytes of the character starting at text[pos] as the system walks
// its own 8-bit texts (the application's title from the executable's name): 2
// for a lead byte followed by any byte, else 1. pos must be < text.size().
// This is not how the lines are shown and searched: there a lead byte with no
// trail byte after it is a character by itself (char_rule.h).
constexpr std::size_t CharLength(std::string_view text, std::size_t pos) {
  return IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

using chars::AsciiLower;

// Index of the last single-byte character `c` in text (never a trail byte), or
// npos.
std::size_t FindLastChar(std::string_view text, char c);
// Index of the first single-byte character `c` in text, or npos.
std::size_t FindFirstChar(std::string_view text, char c);

}  // namespace reader::cp936
