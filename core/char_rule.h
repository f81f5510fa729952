// Where a character starts and how long it is, in each encoding a list can
// show its lines in: one rule for any byte string, broken ones included.
//
// The rule is the one the decoder (Qt's converters) follows, so that what
// the search finds, what type-ahead selects, where a tooltip is cut and what
// is shown and copied all see the same characters:
//  - GBK (code page 936) and Big5: a lead byte 0x81-0xFE and a trail byte
//    0x40-0x7E or 0x80-0xFE make one character of two bytes. Every other byte
//    is a character by itself, a lead byte with no trail after it included:
//    the byte after it starts the next character ("81 30" is two characters).
//  - GB18030: as GBK, with 0xFF a trail byte too, plus four-byte characters:
//    a lead byte, a digit 0x30-0x39, a lead byte, a digit.
//  - UTF-8: a well-formed sequence (no overlong form, no surrogate, nothing
//    past U+10FFFF) is one character; every byte of anything else is one.
// A character is never longer than the text holds: one cut short by the
// text's end is taken byte by byte.
//
// Case folding, where a search ignores case, touches only a character of one
// byte that is an ASCII letter, never a byte inside a longer character.
//
// The search (search.cpp) keeps its own vector loops and walks built on these
// byte classes; the decoder's cuts (platform/Codec.cpp), type-ahead and the
// tooltip's cut (through platform/Encoding.h) call CharLength. The program's
// own texts are walked as the system walks them instead (cp936.h): there a
// lead byte always takes the byte after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reader {

// How an encoding lays characters out in bytes.
enum class CharRule : std::uint8_t {
  kDoubleByte,  // GBK / code page 936 and Big5
  kGb18030,     // GBK's rule, 0xFF as a trail byte, and four-byte characters
  kUtf8,
};

namespace chars {

constexpr bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool IsDigit(unsigned char b) { return b >= 0x30 && b <= 0x39; }
// A byte that makes a two-byte character with a lead byte before it.
constexpr bool IsTrail(CharRule rule, unsigned char b) {
  if (b >= 0x40 && b <= 0x7E) return true;
  return b >= 0x80 && (b <= 0xFE || (b == 0xFF && rule == CharRule::kGb18030));
}
constexpr bool IsAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the well-formed UTF-8 sequence at p (`left` bytes there), or
// 1 where none starts. With `cut`, also whether the bytes there begin a
// well-formed sequence that the end of the text cuts short (then 1 too): a
// text read in part may have its last character cut so.
constexpr std::size_t Utf8Length(const unsigned char* p, std::size_t left, bool* cut = nullptr) {
  if (cut != nullptr) *cut = false;
  const unsigned char b = p[0];
  std::size_t length = 1;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;   // overlong below
    if (b == 0xED) high = 0x9F;  // surrogates above
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;   // overlong below
    if (b == 0xF4) high = 0x8F;  // past U+10FFFF above
  } else {
    return 1;
  }
  const std::size_t there = length < left ? length : left;
  if (there > 1 && (p[1] < low || p[1] > high)) return 1;
  for (std::size_t i = 2; i < there; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 1;
  }
  if (there < length) {
    if (cut != nullptr) *cut = true;
    return 1;
  }
  return length;
}

// The length of the double-byte or GB18030 character at p (`left` bytes there).
constexpr std::size_t MultiByteLength(CharRule rule, const unsigned char* p, std::size_t left) {
  if (!IsLead(p[0]) || left < 2) return 1;
  if (IsTrail(rule, p[1])) return 2;
  if (rule == CharRule::kGb18030 && left >= 4 && IsDigit(p[1]) && IsLead(p[2]) && IsDigit(p[3])) {
    return 4;
  }
  return 1;
}

}  // namespace chars

// The length in bytes of the character at text[pos] (pos < text.size()): never
// past the end of `text`.
inline std::size_t CharLength(CharRule rule, std::string_view text, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  if (p[0] < 0x80) return 1;
  if (rule == CharRule::kUtf8) return chars::Utf8Length(p, left);
  return chars::MultiByteLength(rule, p, left);
}

// Whether the character that starts at text[pos] is an ASCII letter: the
// only kind of character a search or type-ahead folds. (A letter's byte that
// does not start a character is the trail byte of a longer one.)
constexpr bool FoldsAt(std::string_view text, std::size_t pos) {
  return chars::IsAsciiLetter(static_cast<unsigned char>(text[pos]));
}

}  // namespace reader
