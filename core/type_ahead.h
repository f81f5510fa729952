// Type-ahead in the list: characters typed in quick succession build a prefix,
// and the first line from the top that begins with it is selected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "line_list.h"

namespace reader {

class TypeAhead {
 public:
  // A pause of this many milliseconds or more starts a new prefix.
  static constexpr std::uint32_t kResetMs = 500;

  enum class Result {
    kConsumed,  // the character was used up by the search
    kPassOn,    // Backspace, Enter or Escape: the key goes on to other handling
  };

  // One character typed at tick count `now_ms` (a millisecond clock that may
  // wrap). `character` is its code page 936 bytes: one byte, or a lead byte and
  // its trail byte; a lone lead byte leaves the prefix as it was. Selects the
  // matching line in `list` through Select line; returns true in `selected`
  // when the selection was set (the list's click event).
  Result Type(std::string_view character, std::uint32_t now_ms, LineList& list,
              bool* selected = nullptr);

  const std::string& Prefix() const noexcept { return prefix_; }

 private:
  std::string prefix_;
  std::uint32_t last_ms_ = 0;
};

// Whether `line` begins with `prefix`, ASCII letters compared without case;
// the bytes of double-byte characters are compared exactly.
bool StartsWithIgnoringCase(std::string_view line, std::string_view prefix) noexcept;

}  // namespace reader
