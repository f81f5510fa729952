#include "Encoding.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "Codec.h"
#include "cp936.h"

namespace reader::platform {
namespace {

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

constexpr char16_t kReplacement = u'\uFFFD';

// The name Qt's converters know the encoding by. Code page 936 goes through
// the program's own converter (Codec.h), so its texts and the list's rows are
// one conversion.
const char* QtName(EncodingId id) {
  switch (id) {
    case EncodingId::kGbk:
      return "GBK";
    case EncodingId::kGb18030:
      return "GB18030";
    case EncodingId::kUtf8:
      return "UTF-8";
    case EncodingId::kBig5:
      return "Big5";
  }
  return "GBK";
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return cp936::AsciiLower(x) == cp936::AsciiLower(y);
         });
}

bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Whether `last`, the last character of a text by CharLength, is the start of
// a character that the end of the text cut short.
bool CutShort(EncodingId id, std::string_view last) {
  const auto lead = static_cast<unsigned char>(last[0]);
  switch (id) {
    case EncodingId::kGbk:
    case EncodingId::kBig5:
      return last.size() == 1 && cp936::IsLeadByte(lead);
    case EncodingId::kGb18030: {
      if (!cp936::IsLeadByte(lead)) return false;
      if (last.size() == 1) return true;
      const auto second = static_cast<unsigned char>(last[1]);
      return last.size() < 4 && second >= 0x30 && second <= 0x39;
    }
    case EncodingId::kUtf8: {
      if (lead < 0xC2 || lead > 0xF4) return false;
      const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      return last.size() < needed;
    }
  }
  return false;
}

}  // namespace

std::span<const EncodingInfo> Encodings() { return kEncodings; }

const EncodingInfo& Info(EncodingId id) {
  for (const EncodingInfo& info : kEncodings) {
    if (info.id == id) return info;
  }
  return kEncodings.front();
}

std::optional<EncodingId> EncodingFromKey(std::string_view key) {
  for (const EncodingInfo& info : kEncodings) {
    if (EqualIgnoringCase(key, info.key)) return info.id;
  }
  for (const Alias& alias : kAliases) {
    if (EqualIgnoringCase(key, alias.name)) return alias.id;
  }
  return std::nullopt;
}

std::size_t CharLength(EncodingId id, std::string_view text, std::size_t pos) {
  const std::size_t left = text.size() - pos;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[pos + at]); };
  switch (id) {
    case EncodingId::kGbk:
    case EncodingId::kBig5:
      return cp936::CharLength(text, pos);
    case EncodingId::kGb18030:
      if (!cp936::IsLeadByte(byte(0)) || left < 2) return 1;
      if (byte(1) >= 0x30 && byte(1) <= 0x39) return std::min<std::size_t>(4, left);
      return 2;
    case EncodingId::kUtf8: {
      std::size_t length = 1;
      if (byte(0) >= 0xC0) {
        const std::size_t most = byte(0) >= 0xF0 ? 4 : byte(0) >= 0xE0 ? 3 : 2;
        while (length < most && length < left && (byte(length) & 0xC0) == 0x80) ++length;
      }
      return length;
    }
  }
  return 1;
}

QString Decode(EncodingId id, std::string_view bytes) {
  if (id == EncodingId::kGbk) return codec::ToUnicode(bytes);
  // A character cut short at the end would wait in the decoder for bytes that
  // never come: the whole characters are decoded, and the rest is marked.
  std::size_t whole = 0;
  bool cut = false;
  while (whole < bytes.size()) {
    const std::size_t length = CharLength(id, bytes, whole);
    if (whole + length == bytes.size() && CutShort(id, bytes.substr(whole))) {
      cut = true;
      break;
    }
    whole += length;
  }
  // Stateless: what is no character shows as U+FFFD and nothing carries on.
  QStringDecoder decoder(QtName(id), QStringConverter::Flag::Stateless);
  if (!decoder.isValid()) return codec::ToUnicode(bytes);
  QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(whole)));
  // Big5's unassigned bytes come out as private-use characters, as code page
  // 936's do; they are no characters of the text.
  if (id == EncodingId::kBig5) {
    for (QChar& c : text) {
      if (IsPrivateUse(c.unicode())) c = QChar(kReplacement);
    }
  }
  if (cut) text.append(QChar(kReplacement));
  return text;
}

std::optional<std::string> Encode(EncodingId id, const QString& text) {
  QStringEncoder encoder(QtName(id), QStringConverter::Flag::Stateless);
  if (!encoder.isValid()) return std::nullopt;
  const QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) return std::nullopt;
  // A character may also go to a stand-in that decodes as another one (a
  // "best fit"): what does not come back as it was is no character of the
  // encoding either.
  QStringDecoder decoder(
      QtName(id), QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  if (decoder.decode(bytes) != text) return std::nullopt;
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace reader::platform
