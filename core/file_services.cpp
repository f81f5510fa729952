/*
 * Supplies fallbacks for services that need no special support, a plain whole read and a refusal
 * to map, and works out paths and message texts purely as strings.
 */
#include "file_services.h"

#include <cerrno>
#include <vector>

namespace reader {

int FileServices::ReadPieces(int handle, char* buffer, std::size_t bytes, std::size_t, PieceSink&) {
  return Read(handle, buffer, bytes);
}

int FileServices::Map(int, std::uint64_t, std::unique_ptr<MappedText>&) { return ENOTSUP; }

std::string FullPathOf(std::string_view path, std::string_view current) {
  std::vector<std::string_view> segments;
  const auto take = [&segments](std::string_view from) {
    while (!from.empty()) {
      const std::size_t slash = from.find('/');
      const std::string_view segment = from.substr(0, slash);
      // Without the npos test, npos + 1 would wrap to 0 and the last segment would be taken
      // forever.
      from = slash == std::string_view::npos ? std::string_view() : from.substr(slash + 1);
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") {
        if (!segments.empty()) segments.pop_back();
        continue;
      }
      segments.push_back(segment);
    }
  };
  // Goes first so that ".." in `path` can drop its segments: "../c" against "/a/b" gives "/a/c".
  if (!path.starts_with('/')) take(current);
  take(path);

  std::string full;
  for (const std::string_view segment : segments) {
    full += '/';
    full += segment;
  }
  if (full.empty() || path.ends_with('/')) full += '/';
  return full;
}

std::string_view TrimSystemText(std::string_view text) {
  // Where char is signed, bytes from 0x80 up would compare as negative and be trimmed too without
  // the cast.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace reader
