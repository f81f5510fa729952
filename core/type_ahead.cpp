#include "type_ahead.h"

#include <algorithm>

#include "cp936.h"

namespace reader {
namespace {

// The bytes the character led by text[pos] takes by `rule`; it may run past
// the end of `text` when the text cuts it short.
std::size_t FullLength(std::string_view text, std::size_t pos, CharRule rule) noexcept {
  const auto lead = static_cast<unsigned char>(text[pos]);
  switch (rule) {
    case CharRule::kDoubleByte:
      return cp936::IsLeadByte(lead) ? 2 : 1;
    case CharRule::kGb18030: {
      if (!cp936::IsLeadByte(lead)) return 1;
      if (pos + 1 >= text.size()) return 2;
      const auto second = static_cast<unsigned char>(text[pos + 1]);
      return second >= 0x30 && second <= 0x39 ? 4 : 2;
    }
    case CharRule::kUtf8:
      return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  }
  return 1;
}

// The length of the character at text[pos], never past the end of `text`. In
// UTF-8 a lead byte takes only the continuation bytes that follow it.
std::size_t CharLength(std::string_view text, std::size_t pos, CharRule rule) noexcept {
  if (rule == CharRule::kDoubleByte) return cp936::CharLength(text, pos);
  const std::size_t most = std::min(FullLength(text, pos, rule), text.size() - pos);
  if (rule != CharRule::kUtf8) return most;
  std::size_t length = 1;
  while (length < most && (static_cast<unsigned char>(text[pos + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

}  // namespace

bool StartsWithIgnoringCase(std::string_view line, std::string_view prefix,
                            CharRule rule) noexcept {
  if (line.size() < prefix.size()) return false;
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    const std::size_t length = CharLength(prefix, pos, rule);
    if (length > 1) {
      if (line.substr(pos, length) != prefix.substr(pos, length)) return false;
    } else {
      if (cp936::AsciiLower(line[pos]) != cp936::AsciiLower(prefix[pos])) return false;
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
      for (std::size_t pos = 0; pos < prefix_.size(); pos += CharLength(prefix_, pos, rule_))
        last = pos;
      prefix_.erase(last);
    }
  } else {
    const std::size_t length = FullLength(character, 0, rule_);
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
