// Which encoding a file is shown in, as the user and the command line choose
// it: a choice remembered for the file, the command line's choice for this
// run, or the default for files with no choice of their own (one encoding, or
// detection from the start of the text); and the 编码 menu that makes those
// choices. The encodings themselves, their conversions and their byte rules
// are the platform's (Encoding.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Encoding.h"
#include "TListBox.h"

class QMenu;
class QWidget;

namespace reader::tools {

using platform::EncodingId;
using platform::FileDefault;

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
// thread only, as all of this file.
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
QMenu* MakeEncodingMenu(platform::TListBox& list, QWidget* parent);

// What a list asks to learn the encoding of a file's lines: the above, for
// the list's SetFileEncodings.
platform::TListBox::FileEncodings FileEncodingChoice();

}  // namespace reader::tools
