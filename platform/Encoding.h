// The encodings a list can show its lines in. The lines stay the bytes they
// were read as; an encoding only decides which characters those bytes are:
// what is painted, read out to assistive technology and copied, and how typed
// text turns into bytes to look for. Code page 936 (GBK) is the default, and
// it stays the one encoding of the program's own texts (the status line, the
// messages), whatever a list shows.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "search.h"

namespace reader::platform {

enum class EncodingId : std::uint8_t { kGbk, kGb18030, kUtf8, kBig5 };  // kGbk = code page 936

struct EncodingInfo {
  EncodingId id;
  const char* key;  // "gbk", "gb18030", "utf-8", "big5": --encoding=KEY and the stored setting
  const char* menu_text;  // UTF-8, as the menu shows it
  reader::CharRule rule;  // where its characters start, for finding text
};

// Every encoding, in the order the menu lists them.
std::span<const EncodingInfo> Encodings();
const EncodingInfo& Info(EncodingId id);
// The encoding named by `key`, letters compared without case; a few other
// common names are taken too ("cp936", "utf8", ...). None for a name not known.
std::optional<EncodingId> EncodingFromKey(std::string_view key);

// Bytes to Unicode (codec::Decode). Bytes that are no character of the
// encoding show as U+FFFD, and so does a character cut short at the end of
// `bytes`. Throws std::bad_alloc when the memory for the whole text cannot be
// had.
QString Decode(EncodingId id, std::string_view bytes);
// Unicode to bytes; none when `text` holds a character the encoding lacks.
std::optional<std::string> Encode(EncodingId id, const QString& text);
// The length in bytes of the character that starts at text[pos] (pos <
// text.size()), by the one character rule (char_rule.h): never past the end
// of `text`, and one byte for a byte that starts no whole character.
std::size_t CharLength(EncodingId id, std::string_view text, std::size_t pos);

// What a file with no encoding chosen for it is shown in: one encoding, or
// the one its text looks like (detection). Code page 936 at first.
struct FileDefault {
  bool detect = false;
  EncodingId id = EncodingId::kGbk;  // when not detecting
  bool operator==(const FileDefault&) const = default;
};

}  // namespace reader::platform
