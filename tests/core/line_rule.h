// The line rule written the plainest way, byte by byte: what the tests and
// the fuzz targets hold the split against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace reader::rule {

// The lines of `bytes`, as views into it: the text ends at its first NUL; a
// line ends at CR LF, CR or LF; a line end at the very end of the text adds
// no empty line.
inline std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t p = 0;
  while (p < bytes.size() && bytes[p] != '\0') {
    const std::size_t start = p;
    while (p < bytes.size() && bytes[p] != '\0' && bytes[p] != '\n' && bytes[p] != '\r') ++p;
    lines.push_back(bytes.substr(start, p - start));
    if (p < bytes.size() && bytes[p] == '\r') {
      ++p;
      if (p < bytes.size() && bytes[p] == '\n') ++p;
    } else if (p < bytes.size() && bytes[p] == '\n') {
      ++p;
    }
  }
  return lines;
}

// Where the text of `bytes` ends: at its first NUL, or at its end.
inline std::size_t TextEnd(std::string_view bytes) {
  return std::min(bytes.find('\0'), bytes.size());
}

}  // namespace reader::rule
