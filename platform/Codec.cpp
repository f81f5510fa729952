#include "Codec.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "cp936.h"
#include "errors.h"

namespace reader::codec {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

const char* codec_name = nullptr;

const char* CodecName() { return codec_name != nullptr ? codec_name : "GBK"; }

// Without the codec: ASCII as it is, every double-byte character or other byte
// above 0x7F as one U+FFFD.
QString AsciiOnly(std::string_view ansi) {
  QString text;
  text.reserve(static_cast<qsizetype>(ansi.size()));
  for (std::size_t pos = 0; pos < ansi.size(); pos += cp936::CharLength(ansi, pos)) {
    const auto byte = static_cast<unsigned char>(ansi[pos]);
    text.append(byte < 0x80 ? QChar(byte) : QChar(kReplacement));
  }
  return text;
}

// Qt's GBK decoder maps the few unassigned single bytes (0x80 aside, which is
// the euro sign in code page 936) to private-use characters; those are not
// characters of the text, so they show as the replacement character.
bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

}  // namespace

void CheckAvailable() {
  if (!QStringDecoder(CodecName()).isValid() || !QStringEncoder(CodecName()).isValid()) {
    throw Exception("Code page 936 conversion is not available: Qt was built without ICU");
  }
}

void SetCodecNameForTesting(const char* name) { codec_name = name; }

QString ToUnicode(std::string_view ansi) {
  QStringDecoder decoder(CodecName(), QStringConverter::Flag::Default);
  if (!decoder.isValid()) return AsciiOnly(ansi);
  QString text = decoder.decode(QByteArrayView(ansi.data(), static_cast<qsizetype>(ansi.size())));
  for (QChar& c : text) {
    if (IsPrivateUse(c.unicode())) c = QChar(kReplacement);
  }
  // A lead byte at the very end has no trail byte to make a character with;
  // the decoder keeps it waiting for more input, and it shows as U+FFFD.
  std::size_t last = 0;
  for (std::size_t pos = 0; pos < ansi.size(); pos += cp936::CharLength(ansi, pos)) last = pos;
  if (!ansi.empty() && cp936::CharLength(ansi, last) == 1 &&
      cp936::IsLeadByte(static_cast<unsigned char>(ansi[last]))) {
    text.append(QChar(kReplacement));
  }
  return text;
}

std::string FromUnicode(const QString& text) {
  QStringEncoder encoder(CodecName(), QStringConverter::Flag::Default);
  if (!encoder.isValid()) {
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t c : text.toUcs4()) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return ascii;
  }
  const QByteArray bytes = encoder.encode(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string FromUtf8(std::string_view utf8) {
  return FromUnicode(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string FromNativePath(std::string_view native_path) {
  const QByteArray bytes(native_path.data(), static_cast<qsizetype>(native_path.size()));
  return FromUnicode(QFile::decodeName(bytes));
}

}  // namespace reader::codec
