/*
 * Builds the application's texts by scanning bytes and returns each as a new string; the functions
 * share no state and can be called in any order. The title code steps by code page 936 characters
 * through the cp936 helpers, while the message and report code looks only at the last byte.
 * Terminal text is instead scanned for control bytes and for UTF-8 pairs that start with 0xC2.
 */
#include "app_text.h"

#include <cstdio>

#include "cp936.h"

namespace reader {

std::string ApplicationTitle(std::string_view executable_path, char separator) {
  // The cut comes before the searches, so only a separator within the first 255 bytes counts.
  std::string_view name = executable_path.substr(0, kMaxTitleLength);
  if (const std::size_t slash = cp936::FindLastChar(name, separator); slash != name.npos) {
    name.remove_prefix(slash + 1);
  }
  if (const std::size_t dot = cp936::FindFirstChar(name, '.'); dot != name.npos) {
    name = name.substr(0, dot);
  }
  std::string title(name);
  // A name such as ".cfg" is empty once cut at its dot, and CharLength must not be asked about
  // position 0 of an empty string.
  if (title.empty()) return title;
  // The first byte stays as it is; from the second byte on, letters are
  // lowered. When the first byte leads a double-byte character, its trail
  // byte is skipped too.
  for (std::size_t pos = cp936::CharLength(title, 0); pos < title.size();) {
    const std::size_t length = cp936::CharLength(title, pos);
    if (length == 1) title[pos] = cp936::AsciiLower(title[pos]);
    pos += length;
  }
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative. "Done"
  // gains a period; "Done!" does not, as "!" (0x21) is below "." (0x2E).
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
    // The last character: for a double-byte one, its lead byte decides, and
    // every lead byte (0x81..0xFE) is greater than ".".
    text.push_back('.');
  }
  return text;
}

std::string StartupFailureReport(std::string_view class_name, std::string_view module_name,
                                 std::uintptr_t offset, std::string_view message) {
  char location[24];
  // Eight digits is a minimum: 0x1234 gives "00001234", and a 64-bit offset may take sixteen,
  // which still fits the buffer.
  std::snprintf(location, sizeof location, "%08llX", static_cast<unsigned long long>(offset));
  std::string report;
  report.append("Exception ").append(class_name);
  report.append(" in module ").append(module_name);
  report.append(" at ").append(location).append(".\r\n");
  report.append(message);
  // Unlike ErrorBoxText, any last byte other than "." gets a period, so "Done!" becomes "Done!.".
  if (!message.empty() && message.back() != '.') report.push_back('.');
  report.append("\r\n");
  if (report.size() > 1023) report.resize(1023);
  return report;
}

StartupShow StartupShowFor(int show_state) noexcept {
  switch (show_state) {
    case 3:
      return StartupShow::kMaximized;
    case 7:
      return StartupShow::kMinimized;
    default:
      return StartupShow::kNormal;
  }
}

std::string TerminalText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == 0x1B) {
      shown += "\\e";
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0xF];
    } else if (byte == 0xC2 && at + 1 < text.size() &&
               static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      // Advancing here consumes the second byte too, so it is not emitted again.
      const auto control = static_cast<unsigned char>(text[++at]);
      shown += "\\u00";
      shown += kDigits[control >> 4];
      shown += kDigits[control & 0xF];
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

// "文件在无法复制时被修改或截断，或内存不足以复制它，其内容已无法显示" in code page 936.
const std::string_view kContentLostMessage =
    "\xCE\xC4\xBC\xFE\xD4\xDA\xCE\xDE\xB7\xA8\xB8\xB4\xD6\xC6\xCA\xB1\xB1\xBB\xD0\xDE\xB8\xC4"
    "\xBB\xF2\xBD\xD8\xB6\xCF\xA3\xAC\xBB\xF2\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xD2\xD4\xB8\xB4"
    "\xD6\xC6\xCB\xFC\xA3\xAC\xC6\xE4\xC4\xDA\xC8\xDD\xD2\xD1\xCE\xDE\xB7\xA8\xCF\xD4\xCA\xBE";

}  // namespace reader
