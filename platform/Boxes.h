// What the program's own boxes (find, go to line) share: their texts, their
// caption, their place on the screen and their short messages.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

class QDialog;
class QWidget;

namespace reader::platform {

// A text of the program (UTF-8 in the source) as the window shows its own
// texts: through code page 936.
QString ProgramText(std::string_view utf8);
// The same text in code page 936, for message boxes.
std::string ProgramBytes(std::string_view utf8);

// The application title, which captions the boxes as it captions the message
// boxes.
QString TitleText();

// Places `box` as the file dialog is placed: centred horizontally on the
// monitor of `monitor_window`, its top edge one third of the way down the
// height the box leaves free, by its outer (frame) size. Moves it without
// resizing it; once the window manager has framed it, the real frame decides.
// Where windows cannot be placed by the program (Wayland), the box is made a
// box of `monitor_window`'s window instead, which the compositor keeps over
// that window and places.
void PlaceBox(QWidget* box, QWidget* monitor_window);

// Runs `box` as the program runs its boxes: modal for the whole program
// (every other window refuses input and keeps its look) and placed by
// PlaceBox over `monitor_window`; `shown` is called from the loop once the
// box shows (where the tests answer it). Returns when the box is closed.
void RunBox(QDialog& box, QWidget* monitor_window, const std::function<void()>& shown);

// A message (code page 936) in a box captioned with the title, with one OK
// button, modal for the whole program; returns once it is closed.
void ShowNote(const std::string& text);

}  // namespace reader::platform
