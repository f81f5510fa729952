// Texts of the application frame: its title, the error box text and the
// start-up failure report. All are code page 936 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reader {

// The most characters the title holds.
inline constexpr std::size_t kMaxTitleLength = 255;

// The application title from the executable's full path (already in code page
// 936): at most 255 bytes of the path; what follows the last `separator`;
// that cut at its first "."; every ASCII letter after the first byte lowered.
// The searches and the lowering skip trail bytes of double-byte characters.
std::string ApplicationTitle(std::string_view executable_path, char separator = '/');

// The error box text for a message: "." appended when the message is not
// empty and its last character is greater than "." (for a double-byte last
// character its lead byte decides, so it always is).
std::string ErrorBoxText(std::string_view message);

// "Exception %s in module %s at %p." CR LF "%s%s" CR LF, cut to at most 1023
// characters. The location is eight upper-case hexadecimal digits.
std::string StartupFailureReport(std::string_view class_name, std::string_view module_name,
                                 std::uintptr_t offset, std::string_view message);

// `text` made safe to write to a terminal: every control character (bytes
// below 0x20 and 0x7F, and the controls U+0080-U+009F written in UTF-8) is
// written as an escape instead: ESC as "\e", the others as "\x07" or
// "\u0085". A backslash stays as it is; every other byte is kept.
std::string TerminalText(std::string_view text);

// The message of a shown file whose content was lost: the file was changed
// or cut while the program could not copy it, or there was no memory for
// the copy.
extern const std::string_view kContentLostMessage;

// How the process was asked to show its first window, and what that means for
// the main window.
enum class StartupShow { kNormal, kMaximized, kMinimized };
inline constexpr int kShowDefault = 10;
StartupShow StartupShowFor(int show_state) noexcept;

}  // namespace reader
