/*
 * Set only records the query and drops what was built for the last one; For does the encoding and
 * compiling when a matcher is first wanted.
 */
#include "FindMatcher.h"

#include <string_view>
#include <utility>

namespace reader::tools {

void FindMatcher::Set(const QString& text, bool match_case, bool regex) {
  text_ = text;
  match_case_ = match_case;
  regex_ = regex;
  encoding_.reset();
  matcher_.reset();
  pattern_.reset();
}

LineMatcher* FindMatcher::For(platform::EncodingId encoding) {
  if (text_.isEmpty()) return nullptr;
  // This also returns a remembered failure: encoding_ is set before any step that can fail, so a
  // null matcher_ stands until the encoding changes or Set is called.
  if (encoding_ == encoding) return matcher_.get();
  encoding_ = encoding;
  // The matcher goes first because it uses pattern_ and bytes_, both replaced below.
  matcher_.reset();
  pattern_.reset();
  std::optional<std::string> bytes = platform::Encode(encoding, text_);
  if (!bytes || bytes->empty()) return nullptr;
  bytes_ = std::move(*bytes);
  FilterRequest request;
  request.match_case = match_case_;
  request.rule = platform::Info(encoding).rule;
  if (regex_) {
    pattern_ = LineRegex::Compile(bytes_, match_case_, request.rule, nullptr);
    if (!pattern_) return nullptr;
    request.regex = pattern_.get();
  } else {
    // A text with a line end or a NUL is in no line.
    if (bytes_.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return nullptr;
    request.needle = bytes_;
  }
  matcher_ = std::make_unique<LineMatcher>(request);
  return matcher_.get();
}

}  // namespace reader::tools
