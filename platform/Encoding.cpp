/*
 * Ties each encoding a list can show to its key, label and character rule, and hands conversions
 * to the one converter. A key in text form becomes an EncodingId through EncodingFromKey;
 * CharsetOf then turns that id into the converter's charset for CharLength, Decode and Encode. The
 * tables are constant and the functions here keep no state.
 */
#include "Encoding.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "Codec.h"
#include "cp936.h"

namespace reader::platform {
namespace {

// The first entry is also what Info falls back to, so GBK stays first to agree with the fallback
// of CharsetOf.
constexpr std::array<EncodingInfo, 4> kEncodings = {{
    {EncodingId::kGbk, "gbk", "简体中文 (GBK)", CharRule::kDoubleByte},
    {EncodingId::kGb18030, "gb18030", "GB18030", CharRule::kGb18030},
    {EncodingId::kUtf8, "utf-8", "UTF-8", CharRule::kUtf8},
    {EncodingId::kBig5, "big5", "繁體中文 (Big5)", CharRule::kDoubleByte},
}};

struct Alias {
  const char* name;
  EncodingId id;
};
constexpr Alias kAliases[] = {
    {"cp936", EncodingId::kGbk},       {"936", EncodingId::kGbk},
    {"windows-936", EncodingId::kGbk}, {"gb18030-2005", EncodingId::kGb18030},
    {"utf8", EncodingId::kUtf8},       {"cp950", EncodingId::kBig5},
};

// The converter's name for the encoding: the program's texts and every
// list's rows go through the one converter (Codec.h).
codec::Charset CharsetOf(EncodingId id) {
  switch (id) {
    case EncodingId::kGbk:
      return codec::Charset::kGbk;
    case EncodingId::kGb18030:
      return codec::Charset::kGb18030;
    case EncodingId::kUtf8:
      return codec::Charset::kUtf8;
    case EncodingId::kBig5:
      return codec::Charset::kBig5;
  }
  return codec::Charset::kGbk;
}

// The sizes are compared first because std::equal, given no end for `b`, would read past a shorter
// one.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return cp936::AsciiLower(x) == cp936::AsciiLower(y);
         });
}

}  // namespace

std::span<const EncodingInfo> Encodings() { return kEncodings; }

const EncodingInfo& Info(EncodingId id) {
  for (const EncodingInfo& info : kEncodings) {
    if (info.id == id) return info;
  }
  return kEncodings.front();
}

// Keys are tried before aliases: "CP950" matches no key, then gives kBig5 as an alias. Spaces are
// not trimmed, so " gbk" gives none.
std::optional<EncodingId> EncodingFromKey(std::string_view key) {
  for (const EncodingInfo& info : kEncodings) {
    if (EqualIgnoringCase(key, info.key)) return info.id;
  }
  for (const Alias& alias : kAliases) {
    if (EqualIgnoringCase(key, alias.name)) return alias.id;
  }
  return std::nullopt;
}

// The rule comes from codec::RuleOf, not from kEncodings, so the two must agree for each encoding.
std::size_t CharLength(EncodingId id, std::string_view text, std::size_t pos) {
  return reader::CharLength(codec::RuleOf(CharsetOf(id)), text, pos);
}

QString Decode(EncodingId id, std::string_view bytes) {
  return codec::Decode(CharsetOf(id), bytes);
}

std::optional<std::string> Encode(EncodingId id, const QString& text) {
  return codec::Encode(CharsetOf(id), text);
}

}  // namespace reader::platform
