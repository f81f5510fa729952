#include "search.h"

#include <cstddef>

namespace reader {
namespace {

using Byte = unsigned char;

constexpr bool IsLead(Byte b) { return b >= 0x81 && b <= 0xFE; }
constexpr Byte Folded(Byte b) { return b >= 'A' && b <= 'Z' ? static_cast<Byte>(b | 0x20) : b; }

// The length of the character that starts at `at` in `line`.
std::size_t CharLength(std::string_view line, std::size_t at, CharRule rule) {
  const auto b = static_cast<Byte>(line[at]);
  switch (rule) {
    case CharRule::kUtf8:
      return 1;
    case CharRule::kDoubleByte:
      return IsLead(b) ? 2 : 1;
    case CharRule::kGb18030:
      if (!IsLead(b)) return 1;
      if (at + 1 < line.size()) {
        const auto second = static_cast<Byte>(line[at + 1]);
        if (second >= 0x30 && second <= 0x39) return 4;
      }
      return 2;
  }
  return 1;
}

bool StartsCharacter(Byte b, CharRule rule) {
  return rule != CharRule::kUtf8 || b < 0x80 || b > 0xBF;
}

bool EqualAt(std::string_view line, std::size_t at, std::string_view needle, bool match_case) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    const auto a = static_cast<Byte>(line[at + i]);
    const auto b = static_cast<Byte>(needle[i]);
    if (match_case ? a != b : Folded(a) != Folded(b)) return false;
  }
  return true;
}

bool LineMatches(std::string_view line, const SearchRequest& request) {
  const std::string_view needle = request.needle;
  if (needle.size() > line.size()) return false;
  for (std::size_t at = 0; at + needle.size() <= line.size();
       at += CharLength(line, at, request.rule)) {
    if (StartsCharacter(static_cast<Byte>(line[at]), request.rule) &&
        EqualAt(line, at, needle, request.match_case))
      return true;
  }
  return false;
}

}  // namespace

std::int32_t FindLine(const LineStore& store, const SearchRequest& request, SearchControl& control,
                      unsigned /*threads*/) {
  const std::int32_t count = store.Count();
  if (request.from < 0 || request.from >= count || request.needle.empty()) return kSearchNotFound;
  const std::int32_t step = request.down ? 1 : -1;
  std::uint64_t pending = 0;
  for (std::int32_t i = request.from; i >= 0 && i < count; i += step) {
    const std::string_view line = store.Line(i);
    pending += line.size() + 1;
    if (pending >= (std::uint64_t{1} << 20)) {
      control.bytes_done.fetch_add(pending, std::memory_order_relaxed);
      pending = 0;
      if (control.cancel.load(std::memory_order_relaxed)) return kSearchCancelled;
    }
    if (LineMatches(line, request)) return i;
  }
  control.bytes_done.fetch_add(pending, std::memory_order_relaxed);
  return control.cancel.load(std::memory_order_relaxed) ? kSearchCancelled : kSearchNotFound;
}

std::uint64_t SearchBytes(const LineStore& store, const SearchRequest& request) {
  if (request.from < 0 || request.from >= store.Count()) return 0;
  const std::size_t start =
      static_cast<std::size_t>(store.Line(request.from).data() - store.Text());
  if (request.down) return store.TextBytes() - start;
  if (request.from + 1 < store.Count())
    return static_cast<std::size_t>(store.Line(request.from + 1).data() - store.Text());
  return store.TextBytes();
}

}  // namespace reader
