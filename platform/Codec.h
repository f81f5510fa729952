// Conversion between the program's 8-bit texts (code page 936) and Qt's
// Unicode strings. Qt's GBK codec is used everywhere, so the same bytes always
// show as the same characters.
//
// Qt has the codec only when it is built with ICU. Without it the window
// cannot be built (CheckAvailable), and the conversions keep to ASCII so that
// the report of that failure can still be read: every other character shows
// as U+FFFD and encodes as "?".
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace reader::codec {

// Raises Exception when Qt cannot convert code page 936.
void CheckAvailable();

// Code page 936 bytes to Unicode for display. A byte sequence that is not a
// character of the code page shows as U+FFFD.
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

}  // namespace reader::codec
