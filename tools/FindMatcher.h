// The matches of the last find's text (or pattern) inside lines, as the
// list's selected row and the reading view mark them. The text is encoded
// and its matcher made once for the encoding the lines show in, and made
// again only when that encoding changes.
//
// User-interface thread only.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "Encoding.h"
#include "filter.h"

namespace reader::tools {

class FindMatcher {
 public:
  FindMatcher() = default;
  // The matcher reads the bytes this object holds: it stays where it is.
  FindMatcher(const FindMatcher&) = delete;
  FindMatcher& operator=(const FindMatcher&) = delete;

  // What to look for from now on: `text`, with `regex` a regular expression.
  void Set(const QString& text, bool match_case, bool regex);
  const QString& Text() const noexcept { return text_; }

  // The matcher for lines shown in `encoding`; none when the text is empty,
  // cannot be written in that encoding, is in no line (it holds a line end or
  // a NUL), or is a pattern that does not compile there.
  LineMatcher* For(platform::EncodingId encoding);

 private:
  QString text_;
  bool match_case_ = false;
  bool regex_ = false;
  std::optional<platform::EncodingId> encoding_;  // the one matcher_ was made for
  std::string bytes_;                             // the text in that encoding
  std::unique_ptr<LineRegex> pattern_;
  std::unique_ptr<LineMatcher> matcher_;
};

}  // namespace reader::tools
