// The reading view's filter against a plain per-line reference, over random
// texts in every encoding's byte layout, with the bytes that trip a scan
// that forgets where characters start (GBK 長 = E9 4C, 閘 = E9 6C: a trail
// byte that is an ASCII letter).
#include "filter.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "line_list.h"

namespace reader {
namespace {

struct Layout {
  const char* name;
  CharRule rule;
  std::vector<std::string> pieces;  // what random lines are made of
};

std::vector<Layout> Layouts() {
  const std::vector<std::string> ascii = {"a", "L", "l", "b", "1", "2", " ", "-", "E"};
  auto with = [&](std::vector<std::string> wide) {
    std::vector<std::string> all = ascii;
    all.insert(all.end(), wide.begin(), wide.end());
    return all;
  };
  return {
      // 長 閘 中, a lead byte without a trail byte, 0xFF, and a trail byte 0x5C.
      {"gbk", CharRule::kDoubleByte,
       with({"\xE9L", "\xE9l", "\xD6\xD0", "\x81", "\xFF", "\x95\x5C"})},
      // The same plus four-byte characters, one of them with a letter-free
      // digit pair that looks like ASCII "1".
      {"gb18030", CharRule::kGb18030,
       with({"\xE9L", "\xE9l", "\x81\x30\x81\x31", "\x90\x30\x81\x32", "\x81"})},
      // é 中, a stray continuation byte and a cut sequence.
      {"utf-8", CharRule::kUtf8, with({"\xC3\xA9", "\xE4\xB8\xAD", "\x80", "\xE4\xB8", "\xCC"})},
  };
}

std::vector<std::string> RandomLines(const Layout& layout, std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  std::uniform_int_distribution<std::size_t> piece(0, layout.pieces.size() - 1);
  std::vector<std::string> lines(count);
  for (std::string& line : lines) {
    for (std::size_t n = length(random); n > 0; --n) line += layout.pieces[piece(random)];
  }
  return lines;
}

// Where characters start, the slow way: each character's length by the one
// character rule, one after another from the line's start.
std::vector<bool> Starts(std::string_view line, CharRule rule) {
  std::vector<bool> starts(line.size() + 1, false);
  for (std::size_t at = 0; at < line.size(); at += CharLength(rule, line, at)) starts[at] = true;
  starts[line.size()] = true;
  return starts;
}

// A text as its characters: each one-byte ASCII character stays itself, and
// every other character (of any length, a lone lead byte included) is one
// code point of the private use area of its own, the same for the same bytes
// in the pattern and in the lines. A regular expression over these is the
// reference for one over the bytes read by characters.
class Characters {
 public:
  explicit Characters(CharRule rule) : rule_(rule) {}
  std::wstring Of(std::string_view text) {
    std::wstring out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = CharLength(rule_, text, at);
      const auto byte = static_cast<unsigned char>(text[at]);
      if (length == 1 && byte < 0x80) {
        out += static_cast<wchar_t>(byte);
      } else {
        const auto [it, fresh] = codes_.try_emplace(std::string(text.substr(at, length)),
                                                    static_cast<wchar_t>(0xE000 + codes_.size()));
        out += it->second;
      }
      at += length;
    }
    return out;
  }

 private:
  CharRule rule_;
  std::map<std::string, wchar_t> codes_;
};

bool ReferenceLiteral(std::string_view line, std::string_view needle, bool match_case,
                      CharRule rule) {
  const std::vector<bool> line_starts = Starts(line, rule);
  const std::vector<bool> needle_starts = Starts(needle, rule);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t at = 0; at + needle.size() <= line.size(); ++at) {
    // Whole characters of the line: from a boundary to a boundary.
    if (!line_starts[at] || !line_starts[at + needle.size()]) continue;
    bool same = true;
    for (std::size_t j = 0; j < needle.size() && same; ++j) {
      // Only a one-byte character of the needle folds.
      const bool one_byte = needle_starts[j] && needle_starts[j + 1];
      same = match_case || !one_byte ? line[at + j] == needle[j]
                                     : lower(line[at + j]) == lower(needle[j]);
    }
    if (same) return true;
  }
  return false;
}

bool ReferenceRegex(std::string_view line, const std::wregex& expression, Characters& characters) {
  return std::regex_search(characters.Of(line), expression);
}

std::vector<std::int32_t> All(const MatchedLines& matched) {
  std::vector<std::int32_t> lines;
  for (std::int32_t k = 0; k < matched.Count(); ++k) lines.push_back(matched.At(k));
  return lines;
}

// More lines than one worker's range, so that several workers and pieces
// take part.
constexpr std::size_t kLines = 150'000;

TEST(FilterTest, LiteralsMatchThePerLineReferenceInEveryLayout) {
  const std::vector<std::string> needles = {
      "L", "l", "1L", "\xE9L", "\xE9l", "E-", "\xD6\xD0", "\x81\x30\x81\x31", "\xC3\xA9", "\x5C",
      // A lone lead byte and a cut sequence: found only where the line has
      // them as characters of their own, never as the start of a longer one.
      "\x81", "a\x81", "\xE4\xB8", "\xE4"};
  for (const Layout& layout : Layouts()) {
    LineList list;
    const std::vector<std::string> lines = RandomLines(layout, kLines, 7);
    list.ReplaceAll(lines);
    for (const std::string& needle : needles) {
      for (const bool match_case : {true, false}) {
        std::vector<std::int32_t> expected;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (ReferenceLiteral(lines[i], needle, match_case, layout.rule)) {
            expected.push_back(static_cast<std::int32_t>(i));
          }
        }
        FilterRequest request{needle, match_case, layout.rule, nullptr};
        FilterControl control;
        const std::optional<MatchedLines> matched = FilterLines(list.Store(), request, control, 4);
        ASSERT_TRUE(matched.has_value());
        EXPECT_EQ(All(*matched), expected)
            << layout.name << " needle " << testing::PrintToString(needle) << " case "
            << match_case;
        EXPECT_EQ(matched->Bytes() - matched->Count() * 4, matched->Bytes() - expected.size() * 4);
      }
    }
  }
}

TEST(FilterTest, RegularExpressionsMatchThePerLineReferenceInEveryLayout) {
  // ASCII syntax around the layouts' own characters; no pattern here folds,
  // since the reference engine cannot keep a wide character exact. "." and
  // "[^...]" take a whole character of any length, and a match never ends
  // inside one ("a.", "L.$" and ".{3}" trip a pattern read by bytes).
  const std::vector<std::string> patterns = {"L",
                                             "l+",
                                             "[0-9]L",
                                             "^L",
                                             "L$",
                                             "a.b",
                                             "E-?1",
                                             "(ab|L)2",
                                             "\xE9L",
                                             "[^a ]L",
                                             "a.",
                                             "L.$",
                                             "^.{3}$",
                                             ".{3}1",
                                             "[^L]{2}b",
                                             "\xE9.",
                                             "[\xE9L\xD6\xD0"
                                             "b]+1",
                                             "[^\xE9l1]a",
                                             "\\D\\D2",
                                             "\x81.",
                                             "\xE4\xB8",
                                             "a\x81"};
  for (const Layout& layout : Layouts()) {
    LineList list;
    const std::vector<std::string> lines = RandomLines(layout, kLines / 5, 11);
    list.ReplaceAll(lines);
    for (const std::string& pattern : patterns) {
      PatternError error;
      const std::unique_ptr<LineRegex> regex =
          LineRegex::Compile(pattern, true, layout.rule, &error);
      ASSERT_NE(regex, nullptr) << testing::PrintToString(pattern);
      Characters characters(layout.rule);
      const std::wregex expression(characters.Of(pattern));
      std::vector<std::int32_t> expected;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (ReferenceRegex(lines[i], expression, characters)) {
          expected.push_back(static_cast<std::int32_t>(i));
        }
      }
      FilterRequest request{{}, true, layout.rule, regex.get()};
      FilterControl control;
      const std::optional<MatchedLines> matched = FilterLines(list.Store(), request, control, 3);
      ASSERT_TRUE(matched.has_value());
      EXPECT_EQ(All(*matched), expected)
          << layout.name << " pattern " << testing::PrintToString(pattern);
    }
  }
}

TEST(FilterTest, FoldingTouchesOnlyOneByteLetters) {
  // 長 is E9 4C and 閘 E9 6C: one differs from the other only in a trail byte
  // that reads as L / l. Without match case they stay two characters, for
  // the text and for the pattern; the ASCII letters fold.
  struct Case {
    const char* needle;
    bool regex;
    std::vector<std::int32_t> lines;
  };
  const std::vector<std::string> lines = {"\xE9L", "\xE9l", "xL", "xl",
                                          "\xE9"
                                          "L+"};
  const Case cases[] = {
      {"\xE9L", false, {0, 4}}, {"\xE9l", false, {1}}, {"xl", false, {2, 3}},
      {"\xE9L", true, {0, 4}},  {"\xE9l+", true, {1}}, {"XL", true, {2, 3}},
      {"L", false, {2, 3}},     {"l", true, {2, 3}},
  };
  LineList list;
  list.ReplaceAll(lines);
  for (const Case& c : cases) {
    std::unique_ptr<LineRegex> regex;
    if (c.regex) {
      regex = LineRegex::Compile(c.needle, false, CharRule::kDoubleByte, nullptr);
      ASSERT_NE(regex, nullptr) << c.needle;
    }
    FilterRequest request{c.needle, false, CharRule::kDoubleByte, regex.get()};
    FilterControl control;
    const std::optional<MatchedLines> matched = FilterLines(list.Store(), request, control);
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(All(*matched), c.lines) << testing::PrintToString(std::string(c.needle)) << c.regex;
  }
}

TEST(FilterTest, AWideCharacterOfThePatternIsOneLiteralCharacter) {
  // 乗 in GBK is 81 5C ... take any character whose trail byte is "\": the
  // pattern holds it as a character, not as an escape, and a quantifier
  // after it repeats the whole character.
  const std::string wide = "\x95\x5C";
  LineList list;
  list.ReplaceAll({wide, wide + wide, "\x95", "\\", wide + "x"});
  std::unique_ptr<LineRegex> regex =
      LineRegex::Compile(wide + "{2}", true, CharRule::kDoubleByte, nullptr);
  ASSERT_NE(regex, nullptr);
  FilterRequest request{{}, true, CharRule::kDoubleByte, regex.get()};
  FilterControl control;
  EXPECT_EQ(All(*FilterLines(list.Store(), request, control)), std::vector<std::int32_t>{1});
  regex = LineRegex::Compile(wide + "x", true, CharRule::kDoubleByte, nullptr);
  request.regex = regex.get();
  EXPECT_EQ(All(*FilterLines(list.Store(), request, control)), std::vector<std::int32_t>{4});
}

TEST(FilterTest, ThePrefilterTextOfAPatternIsOnlyWhatEveryMatchHolds) {
  // A wrong required text would hide lines that match: each of these must
  // be in every match, or be empty.
  const std::pair<const char*, const char*> cases[] = {
      {"[0-9]{4}-[0-9]{2} .*ERROR", "ERROR"},
      {"ab|cd", ""},
      {"xa(b|c)ddd", "ddd"},
      {"abc?", "ab"},
      {"a{2}b", "b"},
      {"(?i)ERROR", ""},
      {"WARN\\d+x", "WARN"},
      {"[ERROR]x", "x"},
      {"\xE9L", "\xE9L"},
      {"q\xE9Lz+", "q\xE9L"},
  };
  for (const auto& [pattern, required] : cases) {
    const std::unique_ptr<LineRegex> regex =
        LineRegex::Compile(pattern, true, CharRule::kDoubleByte, nullptr);
    ASSERT_NE(regex, nullptr) << pattern;
    EXPECT_EQ(regex->RequiredText(), required) << pattern;
  }
  // A wide character is a plain character of the run.
  const std::unique_ptr<LineRegex> wide =
      LineRegex::Compile("a\xE9L\xD6\xD0+", true, CharRule::kDoubleByte, nullptr);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->RequiredText(), "a\xE9L");
}

TEST(FilterTest, AnInvalidPatternSaysWhatAndWhere) {
  using Kind = PatternError::Kind;
  struct Case {
    const char* pattern;
    Kind kind;
    std::size_t character;
  };
  const Case cases[] = {
      {"(ab", Kind::kMissingParenthesis, 3}, {"ab)", Kind::kUnmatchedParenthesis, 2},
      {"[ab", Kind::kMissingBracket, 3},     {"*a", Kind::kNothingToRepeat, 0},
      {"ab\\", Kind::kTrailingBackslash, 3}, {"[z-a]", Kind::kBadRange, 3},
      {"x[a-\xE9L]", Kind::kWideInClass, 4}, {"\xE9L(", Kind::kMissingParenthesis, 2},
  };
  for (const Case& c : cases) {
    PatternError error;
    EXPECT_EQ(LineRegex::Compile(c.pattern, true, CharRule::kDoubleByte, &error), nullptr)
        << c.pattern;
    EXPECT_EQ(error.kind, c.kind) << c.pattern;
    EXPECT_EQ(error.character, c.character) << c.pattern;
  }
}

TEST(FilterTest, TheResultFindsItsPlacesAndACancelledFilterGivesNone) {
  LineList list;
  std::vector<std::string> lines(200'000, "x");
  for (std::size_t i = 0; i < lines.size(); i += 1000) lines[i] = "hit";
  list.ReplaceAll(lines);
  FilterRequest request{"hit", true, CharRule::kDoubleByte, nullptr};
  FilterControl control;
  const std::optional<MatchedLines> matched = FilterLines(list.Store(), request, control, 4);
  ASSERT_TRUE(matched.has_value());
  ASSERT_EQ(matched->Count(), 200);
  EXPECT_EQ(matched->At(150), 150'000);
  EXPECT_EQ(matched->LowerBound(150'000), 150);
  EXPECT_EQ(matched->LowerBound(150'001), 151);
  EXPECT_EQ(matched->LowerBound(199'001), 200);
  EXPECT_EQ(control.lines_done.load(), lines.size());
  // 4 bytes a match, and little besides.
  EXPECT_LE(matched->Bytes(), 200 * 4 + 512);

  FilterControl cancelled;
  cancelled.cancel = true;
  EXPECT_FALSE(FilterLines(list.Store(), request, cancelled, 4).has_value());
}

}  // namespace
}  // namespace reader
