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

class QMenu;
class QWidget;

namespace reader::platform {

class TListBox;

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
// the one its text looks like (DetectEncoding). Code page 936 at first.
struct FileDefault {
  bool detect = false;
  EncodingId id = EncodingId::kGbk;  // when not detecting
  bool operator==(const FileDefault&) const = default;
};

// The encoding a text that starts with `head` looks like: UTF-8 when it
// starts with the UTF-8 byte order mark or is valid UTF-8 throughout (a
// character cut short at its very end counts as whole when `cut`, since the
// head was cut there); otherwise the GB family: `family` when it is GBK or
// GB18030, else GBK.
EncodingId DetectEncoding(std::string_view head, bool cut, EncodingId family);
// How many bytes of a file's text detection looks at.
inline constexpr std::size_t kDetectedBytes = std::size_t{64} << 10;

// The default for files in this run: the one stored, unless the command line
// named an encoding without a file.
FileDefault CurrentDefault();
// The user's choice of the default: stored for later runs.
void ChooseDefault(FileDefault value);

// The encoding the file at `path` (absolute, the file system's form), whose
// text starts with `head` (at most kDetectedBytes of it, `cut` when there is
// more), is shown in: the command line's choice for it in this run, else the
// user's remembered choice for it, else the default.
EncodingId EncodingOfFile(std::string_view path, std::string_view head, bool cut);
// The user's choice for the file at `path`: remembered for it.
void ChooseFileEncoding(std::string_view path, EncodingId id);

// The command line's choice: for the file at `path` when one is given (an
// absolute path), else the default for files in this run. Never stored. UI
// thread only, as all of the above.
void SetStartEncoding(const std::string& path, EncodingId id);
// Forgets the command line's choices (tests).
void ClearStartEncodings();

// The 编码 submenu: one checkable, exclusive action per encoding, the
// encoding of the list's text checked whenever the menu opens; then the
// submenu 默认编码 with the encodings and 自动检测, the default checked.
// Choosing an encoding shows the file shown in it and remembers it for that
// file. The program's own lines are code page 936 text whatever is chosen:
// while they are shown the encodings are disabled (the default can still be
// chosen). Choosing a default stores it for the files read from then on.
QMenu* MakeEncodingMenu(TListBox& list, QWidget* parent);

}  // namespace reader::platform
