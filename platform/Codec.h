// The one converter between bytes and Qt's Unicode strings, for the four
// encodings a list can show its lines in and for the program's own 8-bit
// texts (code page 936). Qt's converters (ICU's GBK, GB18030 and Big5, Qt's
// own UTF-8) do the work; the characters they are given are cut by the one
// character rule (char_rule.h), so that what is shown is what the search and
// type-ahead see.
//
// Qt has the codecs only when it is built with ICU. Without them the window
// cannot be built (CheckAvailable), and the conversions keep to ASCII so that
// the report of that failure can still be read: every other character shows
// as U+FFFD and encodes as "?".
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "char_rule.h"

namespace reader::codec {

enum class Charset : std::uint8_t { kGbk, kGb18030, kUtf8, kBig5 };  // kGbk: code page 936

// Where the characters of `charset` start, and how long they are.
CharRule RuleOf(Charset charset);

// Raises Exception when Qt cannot convert code page 936.
void CheckAvailable();

// Bytes to Unicode, of any size. Every character by the rule that is no
// character of the encoding shows as one U+FFFD (a lead byte with no trail
// after it, at the end too; the bytes Qt maps to private-use characters in
// GBK and Big5, and Big5's 0x80). Throws std::bad_alloc when the memory for
// the whole text cannot be had: the caller learns of it and no part of the
// text is ever taken for the whole.
QString Decode(Charset charset, std::string_view bytes);
// Unicode to bytes; none when `text` holds a character the encoding lacks
// (or one it would only give a stand-in for).
std::optional<std::string> Encode(Charset charset, const QString& text);

// Code page 936 bytes to Unicode for display: Decode(Charset::kGbk, ...).
QString ToUnicode(std::string_view ansi);
// Unicode to code page 936; a character the code page lacks becomes "?".
std::string FromUnicode(const QString& text);
// UTF-8 (texts of the window's definition) to code page 936.
std::string FromUtf8(std::string_view utf8);
// A path in the file system's encoding to code page 936, for messages and the
// status line. Opening always uses the path as it is.
std::string FromNativePath(std::string_view native_path);

// Tests: the name of the Qt codec used in place of "GBK" (one Qt lacks stands
// for a Qt without ICU); null for "GBK" again.
void SetCodecNameForTesting(const char* name);
// Tests: the most bytes Decode hands Qt's decoder in one call (0: the
// default). Qt 6.4's decoder gives back an empty string, and no error, for
// 536 870 928 bytes or more, so long texts are decoded in pieces.
void SetDecodePieceForTesting(std::size_t bytes);

}  // namespace reader::codec
