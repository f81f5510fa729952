#include "search.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "split.h"

namespace reader {
namespace {

std::int32_t Find(const LineStore& store, std::string_view needle, std::int32_t from,
                  bool down = true, bool match_case = true, CharRule rule = CharRule::kDoubleByte,
                  unsigned threads = 0) {
  SearchRequest request;
  request.needle = needle;
  request.match_case = match_case;
  request.down = down;
  request.rule = rule;
  request.from = from;
  SearchControl control;
  return FindLine(store, request, control, threads);
}

// One line of text and a needle: whether the line matches.
struct Case {
  const char* what;
  std::string line;
  std::string needle;
  bool match_case;
  CharRule rule;
  bool matches;
};

constexpr CharRule kGbk = CharRule::kDoubleByte;
constexpr CharRule kGb18030 = CharRule::kGb18030;
constexpr CharRule kUtf8 = CharRule::kUtf8;

TEST(SearchTest, LinesAndNeedles) {
  const std::vector<Case> cases = {
      // "丄" is 81 41: its trail byte is "A".
      {"trail byte A is no letter", "\x81\x41", "A", true, kGbk, false},
      {"trail byte A, folded", "\x81\x41", "a", false, kGbk, false},
      {"A after the character", "\x81\x41\x41", "A", true, kGbk, true},
      {"trail byte then A", "x\x81\x41y", "Ay", true, kGbk, false},
      {"three leads: the third starts a character", "\xB0\xA1\xB0\x41", "\xB0\x41", true, kGbk,
       true},
      {"lead as trail of the one before", "\xB0\xB0\xA1", "\xB0\xA1", true, kGbk, false},
      {"a lead byte at the line's end", "ab\x81", "\x81", true, kGbk, true},
      {"ASCII folds", "Hello World", "hello world", false, kGbk, true},
      {"ASCII case kept", "Hello World", "hello", true, kGbk, false},
      {"no folding above 0x7F", "\xC0\xE0", "\xE0\xE0", false, kUtf8, false},
      {"punctuation does not fold", "[", "{", false, kGbk, false},
      {"@ is not `", "@", "`", false, kGbk, false},
      {"match at the line's start", "needle in", "needle", true, kGbk, true},
      {"match at the line's end", "in needle", "needle", true, kGbk, true},
      {"needle longer than the line", "need", "needle", true, kGbk, false},
      {"empty line", "", "x", true, kGbk, false},
      {"GB18030 four bytes hide a lead", "\x81\x30\x81\x30", "\x81\x30", true, kGb18030, true},
      {"GB18030 four-byte middle", "\x81\x30\x81\x30", "\x30\x81", true, kGb18030, false},
      {"GB18030 after four bytes", "\x81\x30\x81\x30\x41", "A", true, kGb18030, true},
      {"GB18030 third byte of four", "\x81\x30\x41\x30", "A", true, kGb18030, false},
      {"GB18030 two-byte trail", "\x81\x41", "A", true, kGb18030, false},
      {"GBK reads 81 30 as two bytes", "\x81\x30\x81\x30", "\x30\x81", true, kGbk, false},
      {"GBK: 81 30 81 starts a character", "\x81\x30\x81\x31", "\x81\x31", true, kGbk, true},
      {"UTF-8 character",
       "a\xE4\xB8\xAD"
       "b",
       "\xE4\xB8\xAD", true, kUtf8, true},
      {"UTF-8 continuation never starts",
       "a\xE4\xB8\xAD"
       "b",
       "\xB8\xAD", true, kUtf8, false},
      {"UTF-8 ASCII after a lead",
       "\xE4"
       "A",
       "A", true, kUtf8, true},
      {"UTF-8 has no trail rule", "\x81\x41", "A", true, kUtf8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LineStore store = SplitLines("==\n" + c.line + "\n==\n");
    EXPECT_EQ(Find(store, c.needle, 0, true, c.match_case, c.rule),
              c.matches ? 1 : kSearchNotFound);
    EXPECT_EQ(Find(store, c.needle, 2, false, c.match_case, c.rule),
              c.matches ? 1 : kSearchNotFound);
  }
}

TEST(SearchTest, DirectionsAndEnds) {
  const LineStore store = SplitLines("x first\nmiddle\nx\n\nlast x");
  struct Dir {
    std::int32_t from;
    bool down;
    std::int32_t found;
  };
  for (const Dir d : {Dir{0, true, 0}, Dir{1, true, 2}, Dir{3, true, 4}, Dir{4, true, 4},
                      Dir{4, false, 4}, Dir{3, false, 2}, Dir{1, false, 0}, Dir{0, false, 0},
                      Dir{-1, true, kSearchNotFound}, Dir{5, false, kSearchNotFound},
                      Dir{5, true, kSearchNotFound}, Dir{-1, false, kSearchNotFound}}) {
    SCOPED_TRACE(testing::Message() << "from " << d.from << (d.down ? " down" : " up"));
    EXPECT_EQ(Find(store, "x", d.from, d.down), d.found);
  }
  EXPECT_EQ(Find(store, "nothing", 0, true), kSearchNotFound);
  EXPECT_EQ(Find(store, "nothing", 4, false), kSearchNotFound);
}

}  // namespace
}  // namespace reader
