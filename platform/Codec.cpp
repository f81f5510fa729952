#include "Codec.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <new>

#include "errors.h"

namespace reader::codec {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';
// Well below the size at which Qt 6.4's decoder fails.
constexpr std::size_t kDefaultPieceBytes = std::size_t{16} << 20;
// How far back from the end of a piece a safe cut is looked for before the
// characters are walked instead.
constexpr std::size_t kCutSearch = 64;

const char* codec_name = nullptr;
std::size_t piece_bytes = 0;

const char* QtName(Charset charset) {
  switch (charset) {
    case Charset::kGbk:
      return codec_name != nullptr ? codec_name : "GBK";
    case Charset::kGb18030:
      return "GB18030";
    case Charset::kUtf8:
      return "UTF-8";
    case Charset::kBig5:
      return "Big5";
  }
  return "GBK";
}

using Byte = unsigned char;
Byte At(std::string_view bytes, std::size_t pos) { return static_cast<Byte>(bytes[pos]); }

// Without the codec: ASCII as it is, every other character as one U+FFFD.
QString AsciiOnly(CharRule rule, std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t pos = 0; pos < bytes.size(); pos += CharLength(rule, bytes, pos)) {
    text.append(At(bytes, pos) < 0x80 ? QChar(At(bytes, pos)) : QChar(kReplacement));
  }
  return text;
}

// Whether Qt's decoder, given the bytes up to `cut` (a character boundary),
// has given out every character before it and holds nothing back. ICU holds
// a lead byte until it sees the byte after it, and in GB18030 a lead byte and
// a digit until it sees two more; Qt's stateless UTF-8 decoder holds nothing.
// So a cut is safe after a byte that ends every character it can stand in:
// any byte but a lead (and, in GB18030, a digit).
bool SafeCutAfter(CharRule rule, Byte before) {
  if (chars::IsLead(before)) return false;
  return rule != CharRule::kGb18030 || !chars::IsDigit(before);
}

// Whether the boundary after the character at `pos` (of `length` bytes) is
// a safe cut. `before` is the length of the character before it, 0 for none
// known (then the character starts at a safe cut).
bool SafeCutAt(CharRule rule, std::string_view bytes, std::size_t pos, std::size_t length,
               std::size_t before) {
  if (rule == CharRule::kUtf8 || length > 1) return true;
  const Byte byte = At(bytes, pos);
  if (SafeCutAfter(rule, byte)) return true;
  // A digit is held back only after a lead byte that is a character by itself.
  return chars::IsDigit(byte) && !(before == 1 && chars::IsLead(At(bytes, pos - 1)));
}

// The last safe cut in (from, to], `from` being one (or `from` when there is
// none): found in the bytes right before `to`, or else by walking the
// characters from `from`.
std::size_t LastSafeCut(CharRule rule, std::string_view bytes, std::size_t from, std::size_t to) {
  if (rule == CharRule::kUtf8) {
    // Any byte that is no continuation byte starts a character.
    for (std::size_t cut = to; cut > from && to - cut < kCutSearch; --cut) {
      if (cut == bytes.size() || (At(bytes, cut) & 0xC0) != 0x80) return cut;
    }
  } else {
    for (std::size_t cut = to; cut > from && to - cut < kCutSearch; --cut) {
      if (SafeCutAfter(rule, At(bytes, cut - 1))) return cut;
    }
  }
  std::size_t best = from;
  std::size_t before = 0;
  for (std::size_t pos = from; pos < to;) {
    const std::size_t length = CharLength(rule, bytes, pos);
    if (pos + length > to) break;
    if (SafeCutAt(rule, bytes, pos, length, before)) best = pos + length;
    before = length;
    pos += length;
  }
  return best;
}

// The first safe cut after `from`, which is one, or the end of the text when
// there is none: for a piece in which none was found.
std::size_t NextSafeCut(CharRule rule, std::string_view bytes, std::size_t from) {
  std::size_t before = 0;
  for (std::size_t pos = from; pos < bytes.size();) {
    const std::size_t length = CharLength(rule, bytes, pos);
    if (SafeCutAt(rule, bytes, pos, length, before)) return pos + length;
    before = length;
    pos += length;
  }
  return bytes.size();
}

// What Qt gives that is no character of the text: the private-use
// characters GBK and Big5 map their unassigned bytes to (0x80 aside, the
// euro sign in code page 936), and Big5's 0x80, which comes out as U+0080.
void MarkNoCharacters(Charset charset, QString& text) {
  if (charset != Charset::kGbk && charset != Charset::kBig5) return;
  const bool big5 = charset == Charset::kBig5;
  QChar* c = text.data();
  for (QChar* const end = c + text.size(); c != end; ++c) {
    const char16_t u = c->unicode();
    if ((u >= 0xE000 && u <= 0xF8FF) || (big5 && u == 0x80)) *c = QChar(kReplacement);
  }
}

// Decodes `piece`, which ends at a safe cut, and appends it to `text`.
void DecodePiece(QStringDecoder& decoder, std::string_view piece, QString& text) {
  if (piece.empty()) return;
  QString part = decoder.decode(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
  // Such a piece holds at least one character; nothing back from Qt means it
  // could not convert the piece.
  if (part.isEmpty()) throw std::bad_alloc();
  if (text.capacity() == 0) {
    text = std::move(part);
  } else {
    text.append(part);
  }
}

}  // namespace

CharRule RuleOf(Charset charset) {
  switch (charset) {
    case Charset::kGb18030:
      return CharRule::kGb18030;
    case Charset::kUtf8:
      return CharRule::kUtf8;
    case Charset::kGbk:
    case Charset::kBig5:
      break;
  }
  return CharRule::kDoubleByte;
}

void CheckAvailable() {
  const char* name = QtName(Charset::kGbk);
  if (!QStringDecoder(name).isValid() || !QStringEncoder(name).isValid()) {
    throw Exception("Code page 936 conversion is not available: Qt was built without ICU");
  }
}

void SetCodecNameForTesting(const char* name) { codec_name = name; }
void SetDecodePieceForTesting(std::size_t bytes) { piece_bytes = bytes; }

QString Decode(Charset charset, std::string_view bytes) {
  const CharRule rule = RuleOf(charset);
  // Stateless: nothing carries over from one call to the next. A byte order
  // mark is a character of the text like any other.
  QStringDecoder decoder(QtName(charset), QStringConverter::Flag::Stateless |
                                              QStringConverter::Flag::ConvertInitialBom);
  if (!decoder.isValid()) return AsciiOnly(rule, bytes);
  const std::size_t limit = piece_bytes != 0 ? piece_bytes : kDefaultPieceBytes;
  QString text;
  if (bytes.size() > limit) text.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t pos = 0;
  while (bytes.size() - pos > limit) {
    std::size_t cut = LastSafeCut(rule, bytes, pos, pos + limit);
    // None within the limit (only with a limit of a few bytes): the piece
    // runs on to the first one.
    if (cut == pos) cut = NextSafeCut(rule, bytes, pos);
    // Only the end of the text: it is decoded as the end, below.
    if (cut == bytes.size()) break;
    DecodePiece(decoder, bytes.substr(pos, cut - pos), text);
    pos = cut;
  }
  // The end: a character cut short there is held back by the decoder and
  // dropped with it (a stateless ICU decoder drops "81" and "81 30 81" whole).
  // The last few characters are decoded with a line end after them, which
  // ends whatever they started, and the line end is taken off again.
  const std::size_t tail = LastSafeCut(rule, bytes, pos, bytes.size());
  DecodePiece(decoder, bytes.substr(pos, tail - pos), text);
  if (tail < bytes.size()) {
    std::string ended(bytes.substr(tail));
    ended += '\n';
    QString part =
        decoder.decode(QByteArrayView(ended.data(), static_cast<qsizetype>(ended.size())));
    if (part.endsWith(u'\n')) part.chop(1);
    text.append(part);
  }
  MarkNoCharacters(charset, text);
  return text;
}

std::optional<std::string> Encode(Charset charset, const QString& text) {
  QStringEncoder encoder(QtName(charset), QStringConverter::Flag::Stateless);
  if (!encoder.isValid()) return std::nullopt;
  const QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) return std::nullopt;
  // A character may also go to a stand-in that decodes as another one (a
  // "best fit"): what does not come back as it was is no character of the
  // encoding either.
  QStringDecoder decoder(QtName(charset), QStringConverter::Flag::Stateless |
                                              QStringConverter::Flag::ConvertInitialBom);
  if (decoder.decode(bytes) != text) return std::nullopt;
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString ToUnicode(std::string_view ansi) { return Decode(Charset::kGbk, ansi); }

std::string FromUnicode(const QString& text) {
  QStringEncoder encoder(QtName(Charset::kGbk), QStringConverter::Flag::Default);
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
