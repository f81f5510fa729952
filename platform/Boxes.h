// What the program's own boxes (find, go to line) share: their texts, their
// caption, their place on the screen and their short messages.
#pragma once

#include <QRect>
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

// Whether Qt knows the frame the window manager gave a window whose client
// is at `client`: Qt's frame for it (`qt_frame`) starts above and left of
// the client. Before the window manager frames the window, Qt takes the
// client for the frame; on a loaded machine it may also learn the frame
// only well after the window is framed. And it may measure the frame while
// the window manager still holds the client at the frame's corner (between
// taking the window into its frame and moving it to its place there; seen
// with openbox on a loaded machine): Qt then keeps a frame of the right size
// that starts where the client does, and would ask for the client where the
// frame should go.
bool KnownFrame(const QRect& client, const QRect& qt_frame);

// The outer (frame) rectangle of a box whose client is at `client`, with
// Qt's frame for it `qt_frame`: that frame where Qt knows it; otherwise the
// client with the frame margins of the monitor window (its client
// `monitor_client` in its frame `monitor_frame`), which the same window
// manager framed, or Qt's frame where there is no such window (null
// rectangles).
QRect BoxFrame(const QRect& client, const QRect& qt_frame, const QRect& monitor_client,
               const QRect& monitor_frame);

// Runs `box` as the program runs its boxes: modal for the whole program
// (every other window refuses input and keeps its look) and placed by
// PlaceBox over `monitor_window`; `shown` is called from the loop once the
// box shows (where the tests answer it). Returns when the box is closed.
void RunBox(QDialog& box, QWidget* monitor_window, const std::function<void()>& shown);

// A message (code page 936) in a box captioned with the title, with one OK
// button, modal for the whole program; returns once it is closed.
void ShowNote(const std::string& text);
// The same for a message holding text the user typed (Unicode), shown as
// typed and broken into lines that fit the screen.
void ShowNoteText(const QString& text);
// A question (Unicode) in the same box, with the buttons 是 and 否; whether
// the answer was 是 (Esc and the close button answer 否).
bool AskYesNo(const QString& text);

}  // namespace reader::platform
