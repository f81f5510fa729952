// Type-ahead in the list: characters typed in quick succession build a prefix,
// and the first line from the top that begins with it is selected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "char_rule.h"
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

  // The byte layout of the typed characters and the lines (code page 936 at
  // first). A change empties the prefix: its bytes were of the other layout.
  void SetRule(CharRule rule);
  CharRule Rule() const noexcept { return rule_; }

  // One character typed at tick count `now_ms` (a millisecond clock that may
  // wrap). `character` is its bytes in the lines' encoding: one byte, or a
  // lead byte and the bytes that follow it by the rule (in code page 936 its
  // trail byte); a character cut short leaves the prefix as it was. Selects
  // the matching line in `list` through Select line; returns true in
  // `selected` when the selection was set (the list's click event).
  Result Type(std::string_view character, std::uint32_t now_ms, LineList& list,
              bool* selected = nullptr);

  const std::string& Prefix() const noexcept { return prefix_; }

 private:
  std::string prefix_;
  std::uint32_t last_ms_ = 0;
  CharRule rule_ = CharRule::kDoubleByte;
};

// Whether `line` begins with `prefix` as whole characters of the line (by
// `rule`), its one-byte ASCII letters compared without case; the bytes of
// longer characters are compared exactly.
bool StartsWithIgnoringCase(std::string_view line, std::string_view prefix,
                            CharRule rule = CharRule::kDoubleByte) noexcept;

}  // namespace reader
