// Numbers as the user sees them: ASCII digits, a leading "-" when negative,
// no leading zeros, no grouping, no minimum width.
#pragma once

#include <charconv>
#include <string>

namespace reader {

inline std::string DecimalText(long long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

}  // namespace reader
