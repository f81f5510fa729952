// Regular expressions over the bytes of lines, compiled by PCRE2 with its JIT.
//
// A pattern is given in the bytes of the lines' encoding, and it is read by
// characters of that encoding (char_rule.h), as the find reads a text:
//  - its ASCII characters are the regular-expression syntax;
//  - every character of more than one byte is one literal character, whatever
//    bytes make it (a trail byte 0x5C is no backslash, 0x7C no bar), and it is
//    always compared exactly: without match_case only the one-byte ASCII
//    letters fold, as in the plain find;
//  - ".", "\C", "\X", "\N", the negated escapes "\D \W \S \H \V" and a
//    negated class "[^...]" each match one whole character of any length (an
//    invalid lead byte is a character by itself);
//  - a class "[...]" may hold wider characters among its members, though not
//    as the end of a range.
// A match counts only where it starts and ends on character boundaries of
// its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "search.h"

namespace reader {

// Why a pattern was refused, and the character (counted from 0 in the
// pattern) where the trouble was seen. The window words it for the user.
struct PatternError {
  enum class Kind : std::uint8_t {
    kMissingParenthesis,    // a "(" never closed
    kUnmatchedParenthesis,  // a ")" with no "(" before it
    kMissingBracket,        // a "[" never closed
    kNothingToRepeat,       // a quantifier after nothing
    kTrailingBackslash,     // "\" at the very end
    kBadRange,              // a range such as [z-a] or {3,1}
    kWideInClass,           // a range in [...] from or to a character of more than one byte
    kOther,                 // anything else PCRE2 refuses
  };
  Kind kind = Kind::kOther;
  std::size_t character = 0;
};

class LineRegex {
 public:
  // The compiled pattern, or the error that kept it from compiling.
  static std::unique_ptr<LineRegex> Compile(std::string_view pattern, bool match_case,
                                            CharRule rule, PatternError* error);
  ~LineRegex();
  LineRegex(const LineRegex&) = delete;
  LineRegex& operator=(const LineRegex&) = delete;

  CharRule Rule() const noexcept { return rule_; }
  // A byte every match holds, when the pattern has one that does not fold
  // (a cheap first test over many lines at once).
  std::optional<unsigned char> RequiredByte() const noexcept { return required_; }
  // A text every match holds, in the pattern's own bytes (its one-byte
  // letters fold when case does not count): the longest run of plain
  // characters outside groups, none repeated or made optional; empty when the
  // pattern has no such run, or has alternatives or inline options at its top.
  const std::string& RequiredText() const noexcept { return required_text_; }
  bool MatchCase() const noexcept { return match_case_; }

  enum class MatchResult : std::uint8_t { kNo, kYes, kFailed };

  // What one thread needs to match: its own match data and JIT stack. One per
  // thread; the compiled pattern itself is shared read-only.
  class Matcher {
   public:
    explicit Matcher(const LineRegex& regex);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
    // Whether `line` holds a match that starts on a character boundary;
    // kFailed when PCRE2 gave up (a pattern that backtracks past its limits).
    MatchResult Match(std::string_view line);
    // The first match in `line` that starts at `from` (a character
    // boundary) or later, as byte offsets [*start, *end) in the line, both
    // on character boundaries (an empty match has *start == *end). With
    // `line_goes_on`, `line` is the start of a longer line: "$" does not
    // match at its end.
    MatchResult Find(std::string_view line, std::size_t from, std::size_t* start, std::size_t* end,
                     bool line_goes_on = false);

   private:
    const LineRegex& regex_;
    void* match_data_ = nullptr;
    void* context_ = nullptr;
    void* stack_ = nullptr;
  };

 private:
  LineRegex() = default;
  void* code_ = nullptr;   // the pattern, with its matches checked at boundaries
  void* quick_ = nullptr;  // the pattern alone: whether and from where a match may be
  CharRule rule_ = CharRule::kDoubleByte;
  std::optional<unsigned char> required_;
  std::string required_text_;
  bool match_case_ = true;
};

// The byte length of the character that starts at line[pos] (pos <
// line.size()) under `rule`: CharLength of char_rule.h. Never past the end
// of `line`.
std::size_t CharStep(CharRule rule, std::string_view line, std::size_t pos) noexcept;

// Walks the character boundaries of one line forwards, for positions asked in
// rising order: a walk costs the line's length once, however many positions
// are asked.
class BoundaryWalk {
 public:
  BoundaryWalk(CharRule rule, std::string_view line) noexcept : rule_(rule), line_(line) {}
  // Whether a character starts at `pos`; positions asked must not fall.
  bool At(std::size_t pos) noexcept;

 private:
  CharRule rule_;
  std::string_view line_;
  std::size_t next_ = 0;  // the first boundary not before the last position asked
};

}  // namespace reader
