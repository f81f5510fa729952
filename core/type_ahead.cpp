#include "type_ahead.h"

#include <algorithm>

#include "char_rule.h"
#include "cp936.h"

namespace reader {
namespace {

// The bytes a typed character led by text[0] takes by `rule`; more than
// `text` holds when the character was cut short.
std::size_t TypedLength(std::string_view text, CharRule rule) noexcept {
  const auto lead = static_cast<unsigned char>(text[0]);
  switch (rule) {
    case CharRule::kDoubleByte:
      return chars::IsLead(lead) ? 2 : 1;
    case CharRule::kGb18030:
      if (!chars::IsLead(lead)) return 1;
      return text.size() >= 2 && chars::IsDigit(static_cast<unsigned char>(text[1])) ? 4 : 2;
    case CharRule::kUtf8:
      return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  }
  return 1;
}

}  // namespace

bool StartsWithIgnoringCase(std::string_view line, std::string_view prefix,
                            CharRule rule) noexcept {
  if (line.size() < prefix.size()) return false;
  // The line's own characters: the prefix must end where one of them does,
  // and only a letter that is a character by itself folds.
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    const std::size_t length = CharLength(rule, line, pos);
    if (pos + length > prefix.size()) return false;
    if (length == 1 && FoldsAt(line, pos)) {
      if (chars::AsciiLower(line[pos]) != chars::AsciiLower(prefix[pos])) return false;
    } else if (line.substr(pos, length) != prefix.substr(pos, length)) {
      return false;
    }
    pos += length;
  }
  return true;
}

void TypeAhead::SetRule(CharRule rule) {
  if (rule != rule_) prefix_.clear();
  rule_ = rule;
}

TypeAhead::Result TypeAhead::Type(std::string_view character, std::uint32_t now_ms, LineList& list,
                                  bool* selected) {
  if (selected != nullptr) *selected = false;
  if (static_cast<std::uint32_t>(now_ms - last_ms_) >= kResetMs) prefix_.clear();
  last_ms_ = now_ms;
  if (character.empty()) return Result::kConsumed;

  const char typed = character.front();
  if (typed == '\b') {
    if (!prefix_.empty()) {
      std::size_t last = 0;
      for (std::size_t pos = 0; pos < prefix_.size(); pos += CharLength(rule_, prefix_, pos))
        last = pos;
      prefix_.erase(last);
    }
  } else {
    const std::size_t length = TypedLength(character, rule_);
    if (character.size() >= length) prefix_.append(character.substr(0, length));
  }

  if (prefix_.empty()) {
    if (list.Count() > 0) {
      list.SetItemIndex(0);
      if (selected != nullptr) *selected = true;
    }
  } else {
    // Most lines fail on their first byte; only those that pass it are
    // compared whole.
    const LineStore& store = list.Store();
    const char first_lower = cp936::AsciiLower(prefix_.front());
    const std::int32_t count = store.Count();
    for (std::int32_t i = 0; i < count; ++i) {
      if (cp936::AsciiLower(store.FirstByte(i)) != first_lower) continue;
      if (StartsWithIgnoringCase(store.Line(i), prefix_, rule_)) {
        list.SetItemIndex(i);
        if (selected != nullptr) *selected = true;
        break;
      }
    }
  }
  const bool passes_on = typed == '\b' || typed == '\r' || typed == '\x1b';
  return passes_on ? Result::kPassOn : Result::kConsumed;
}

}  // namespace reader
