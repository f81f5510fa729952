// The short messages of the reader's tools: a note with one OK button, or a
// question answered 是 or 否, captioned with the application title and modal
// for the whole program.
#pragma once

#include <QString>
#include <string>

namespace reader::tools {

// A message (code page 936); returns once it is closed.
void ShowNote(const std::string& text);
// The same for a message holding text the user typed (Unicode), shown as
// typed and broken into lines that fit the screen.
void ShowNoteText(const QString& text);
// A question (Unicode) in the same box; whether the answer was 是 (Esc and
// the close button answer 否).
bool AskYesNo(const QString& text);

}  // namespace reader::tools
