// Modal message boxes. The flags are the classic message-box flags; the
// program uses 0x10 (stop icon, one OK button, owned by the program) and
// 0x2010 (the same, modal to the task, no owner).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

class QDialog;
class QFont;
class QWidget;

namespace reader::platform {

inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbIconStop = 0x10;
inline constexpr unsigned kMbTaskModal = 0x2000;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Shows `text` (code page 936, shown as plain text, never as markup) under
// `caption` and waits until the user closes the box. Returns the button
// pressed (kIdOk).
int ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption, unsigned flags);

// Test seam: when set, ShowMessageBox calls this instead of showing a box.
using MessageBoxHook =
    std::function<int(std::string_view text, std::string_view caption, unsigned flags)>;
void SetMessageBoxHook(MessageBoxHook hook);

// The same box for a text in Unicode (a text the user typed, which code page
// 936 may not hold), with one OK button, or 是 and 否 with kMbYesNo; returns
// kIdOk, kIdYes or kIdNo (Esc and the close button: kIdNo). The text is shown
// as plain text: control characters as their visible pictures (a NUL as
// U+2400), broken into lines at character boundaries where it is too wide
// for the screen, and, should it not fit the screen's height either, cut
// after the last line that does, with "…".
int ShowTextBox(const QString& text, const QString& caption, unsigned flags);

// The lines ShowTextBox shows `text` in: each at most `width` pixels wide in
// `font`, broken between words where it can and between characters where
// it must (never inside one), at most `max_lines` of them.
QStringList BoxLines(const QString& text, const QFont& font, int width, int max_lines);

// Test seams. When the text hook is set, ShowTextBox calls it instead of
// showing a box; when only the byte hook is, that one is called with the
// text in code page 936. The observer is called with the box once it shows.
using TextBoxHook = std::function<int(const QString& text, const QString& caption, unsigned flags)>;
void SetTextBoxHook(TextBoxHook hook);
void SetTextBoxShownObserver(std::function<void(QDialog& box)> observer);

}  // namespace reader::platform
