// Modal message boxes. The flags are the classic message-box flags; the
// program uses 0x10 (stop icon, one OK button, owned by the program) and
// 0x2010 (the same, modal to the task, no owner).
#pragma once

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace reader::platform {

inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbIconStop = 0x10;
inline constexpr unsigned kMbTaskModal = 0x2000;
inline constexpr int kIdOk = 1;

// Shows `text` (code page 936, shown as plain text, never as markup) under
// `caption` and waits until the user closes the box. Returns the button
// pressed (kIdOk).
int ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption, unsigned flags);

// Test seam: when set, ShowMessageBox calls this instead of showing a box.
using MessageBoxHook =
    std::function<int(std::string_view text, std::string_view caption, unsigned flags)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace reader::platform
