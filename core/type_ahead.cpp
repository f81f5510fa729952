#include "type_ahead.h"

#include "cp936.h"

namespace reader {

bool StartsWithIgnoringCase(std::string_view line, std::string_view prefix) noexcept {
  if (line.size() < prefix.size()) return false;
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    const std::size_t length = cp936::CharLength(prefix, pos);
    if (length == 2) {
      if (line[pos] != prefix[pos] || line[pos + 1] != prefix[pos + 1]) return false;
    } else {
      if (cp936::AsciiLower(line[pos]) != cp936::AsciiLower(prefix[pos])) return false;
    }
    pos += length;
  }
  return true;
}

TypeAhead::Result TypeAhead::Type(std::string_view character, std::uint32_t now_ms, LineList& list,
                                  bool* selected) {
  if (selected != nullptr) *selected = false;
  if (static_cast<std::uint32_t>(now_ms - last_ms_) >= kResetMs) prefix_.clear();
  last_ms_ = now_ms;
  if (character.empty()) return Result::kConsumed;

  const char first = character.front();
  if (first == '\b') {
    if (!prefix_.empty()) {
      std::size_t last = 0;
      for (std::size_t pos = 0; pos < prefix_.size(); pos += cp936::CharLength(prefix_, pos))
        last = pos;
      prefix_.erase(last);
    }
  } else if (cp936::IsLeadByte(static_cast<unsigned char>(first))) {
    if (character.size() >= 2) prefix_.append(character.substr(0, 2));
  } else {
    prefix_.push_back(first);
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
      if (StartsWithIgnoringCase(store.Line(i), prefix_)) {
        list.SetItemIndex(i);
        if (selected != nullptr) *selected = true;
        break;
      }
    }
  }
  const bool passes_on = first == '\b' || first == '\r' || first == '\x1b';
  return passes_on ? Result::kPassOn : Result::kConsumed;
}

}  // namespace reader
