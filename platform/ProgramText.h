// The program's own texts: written in UTF-8 in the source, shown as the window
// shows its texts, through code page 936, so that they look the same
// everywhere in the program.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace reader::platform {

// A text of the program as the window shows it.
QString ProgramText(std::string_view utf8);
// The same text in code page 936, for message boxes.
std::string ProgramBytes(std::string_view utf8);

// The application title, which captions the program's boxes as it captions
// the message boxes.
QString TitleText();

}  // namespace reader::platform
