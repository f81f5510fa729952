/*
 * Walks text from its start by whole characters, so trail bytes never match.
 */
#include "cp936.h"

namespace reader::cp936 {

std::size_t FindLastChar(std::string_view text, char c) {
  std::size_t found = std::string_view::npos;
  // Runs forward here too: read from the end, lead and trail bytes look alike.
  for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
    if (text[pos] == c) found = pos;
  }
  return found;
}

std::size_t FindFirstChar(std::string_view text, char c) {
  for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
    if (text[pos] == c) return pos;
  }
  return std::string_view::npos;
}

}  // namespace reader::cp936
