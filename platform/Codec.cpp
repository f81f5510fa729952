#include "Codec.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "cp936.h"

namespace reader::codec {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Qt's GBK decoder maps the few unassigned single bytes (0x80 aside, which is
// the euro sign in code page 936) to private-use characters; those are not
// characters of the text, so they show as the replacement character.
bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

}  // namespace

QString ToUnicode(std::string_view ansi) {
  QStringDecoder decoder("GBK", QStringConverter::Flag::Default);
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
  QStringEncoder encoder("GBK", QStringConverter::Flag::Default);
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
