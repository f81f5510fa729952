// Type-ahead on random keystrokes. The input is the list's text up to its
// first NUL, then the keystrokes: each one a byte of timing (the low seven
// bits times 8 ms since the previous key; the high bit: a lead byte comes
// with its trail byte, else alone) and the character's bytes. The clock
// starts just before it wraps.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cp936.h"
#include "line_list.h"
#include "reference.h"
#include "search_rule.h"
#include "type_ahead.h"

namespace reader::fuzz {
namespace {

// The characters of `text` by the plain code page 936 rule of the tests.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = rule::CharLength(text, pos, CharRule::kDoubleByte);
    characters.push_back(text.substr(pos, length));
    pos += length;
  }
  return characters;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `line` begins with `prefix` as whole characters of the line, its
// letters of one byte compared without case, longer characters byte for byte.
bool Begins(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  std::size_t pos = 0;
  for (const std::string_view c : Characters(line)) {
    if (pos == prefix.size()) return true;
    if (pos + c.size() > prefix.size()) return false;
    if (c.size() == 1 ? Lower(c[0]) != Lower(prefix[pos]) : c != prefix.substr(pos, c.size())) {
      return false;
    }
    pos += c.size();
  }
  return pos == prefix.size();
}

}  // namespace
}  // namespace reader::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reader;
  using namespace reader::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::vector<std::string> lines = ReferenceLines(input.substr(0, nul));
  if (lines.size() > 2000) return 0;
  LineList list;
  list.ReplaceAll(lines);

  TypeAhead typing;
  std::uint32_t now = 0xFFFFFF00u;
  std::string before = typing.Prefix();
  for (std::size_t pos = nul + 1; pos + 1 < size;) {
    const auto timing = static_cast<unsigned char>(input[pos++]);
    const bool lead = cp936::IsLeadByte(static_cast<unsigned char>(input[pos]));
    const std::size_t length = (timing & 0x80) != 0 && lead && pos + 2 <= size ? 2 : 1;
    const std::string_view character = input.substr(pos, length);
    pos += length;
    now += (timing & 0x7Fu) * 8u;
    const bool fresh = (timing & 0x7Fu) * 8u >= TypeAhead::kResetMs;
    const std::int32_t selection_before = list.ItemIndex();

    bool selected = false;
    const TypeAhead::Result result = typing.Type(character, now, list, &selected);
    const std::string& prefix = typing.Prefix();
    const char first = character.front();

    // Backspace, Enter and Escape go on to other handling; the rest is used up.
    const bool passes_on = first == '\b' || first == '\r' || first == '\x1b';
    FUZZ_CHECK((result == TypeAhead::Result::kPassOn) == passes_on);
    // The prefix grows by the character typed, loses its last character on
    // Backspace, or starts again after a pause; a lone lead byte adds nothing.
    const std::string base = fresh ? std::string() : before;
    if (first == '\b') {
      const std::vector<std::string_view> kept = Characters(base);
      std::string shorter;
      for (std::size_t i = 0; i + 1 < kept.size(); ++i) shorter.append(kept[i]);
      FUZZ_CHECK(prefix == shorter);
    } else if (cp936::IsLeadByte(static_cast<unsigned char>(first)) && length == 1) {
      FUZZ_CHECK(prefix == base);
    } else {
      FUZZ_CHECK(prefix == base + std::string(character));
    }
    // The first line from the top that begins with the prefix is selected;
    // when none does the selection stays. An empty prefix goes to the top.
    std::int32_t match = -1;
    for (std::int32_t i = 0; i < list.Count() && match < 0; ++i) {
      if (Begins(list.LineAt(i), prefix)) match = i;
    }
    FUZZ_CHECK(selected == (match >= 0));
    FUZZ_CHECK(list.ItemIndex() == (match >= 0 ? match : selection_before));
    before = prefix;
  }
  return 0;
}
