#include "type_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reader {
namespace {

class TypeAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.ReplaceAll(std::vector<std::string>{
        "zero", "Apple", "apricot", "banana", "\xD6\xD0\xCE\xC4", "\xD6\xD0\xB9\xFA",
        "\xB0\x41x",  // a double-byte character whose trail byte is "A"
        "\xB0\x61y",  // ... and one whose trail byte is "a"
        "Avocado"});
  }
  // Types `text` one byte (or one double-byte character) at a time.
  std::int32_t Type(std::string_view character, std::uint32_t at) {
    type_ahead.Type(character, at, list);
    return list.ItemIndex();
  }

  LineList list;
  TypeAhead type_ahead;
};

TEST_F(TypeAheadTest, PrefixGrowsWithinHalfASecondAndRestartsAfter) {
  EXPECT_EQ(Type("a", 1000), 1);  // "Apple": letters compared without case
  EXPECT_EQ(Type("p", 1499), 1);
  EXPECT_EQ(Type("r", 1700), 2);  // "apr"
  EXPECT_EQ(type_ahead.Prefix(), "apr");
  EXPECT_EQ(Type("b", 2200), 3);  // 500 ms later: a new prefix "b"
  EXPECT_EQ(type_ahead.Prefix(), "b");
  EXPECT_EQ(Type("q", 2300), 3);  // "bq" matches nothing: the selection stays
  EXPECT_EQ(Type("v", 2800), 3);  // ... and "v" alone after the pause: no "v" line either
  EXPECT_EQ(Type("A", 3400), 1);
  EXPECT_EQ(Type("v", 3401), 8);  // "Av"
}

TEST_F(TypeAheadTest, ThePauseIsMeasuredAcrossTheClockWrap) {
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
    const char* prefix;  // after "a" then "v"
    std::int32_t selected;
  };
  for (const Case c : {
           Case{0xFFFFFF00u, 0xFFFFFF10u, "av", 8},  // 16 ms, just below the wrap
           Case{0xFFFFFF00u, 0x00000010u, "av", 8},  // 272 ms, across it
           Case{0xFFFFFF00u, 0x000000F3u, "av", 8},  // 499 ms across it
           Case{0xFFFFFF00u, 0x000000F4u, "v", 1},   // 500 ms across it: a new prefix
           Case{0xFFFFFE00u, 0xFFFFFFF4u, "v", 1},   // 500 ms, ending just below the wrap
           Case{0x00000010u, 0xFFFFFF00u, "v", 1},   // the clock going back counts as long
       }) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
    TypeAhead fresh;
    list.SetItemIndex(0);
    fresh.Type("a", c.first, list);
    EXPECT_EQ(list.ItemIndex(), 1);
    fresh.Type("v", c.second, list);
    EXPECT_EQ(fresh.Prefix(), c.prefix);
    EXPECT_EQ(list.ItemIndex(), c.selected);  // "v" alone matches no line
  }
}

TEST_F(TypeAheadTest, BackspaceRemovesWholeCharactersAndAnEmptyPrefixSelectsTheTop) {
  EXPECT_EQ(Type("b", 1000), 3);
  EXPECT_EQ(type_ahead.Type("\b", 1100, list), TypeAhead::Result::kPassOn);
  EXPECT_EQ(list.ItemIndex(), 0);  // empty prefix: line 0
  EXPECT_EQ(Type("\xD6\xD0", 1200), 4);
  EXPECT_EQ(Type("\xB9\xFA", 1300), 5);
  EXPECT_EQ(Type("\b", 1400), 4);  // both bytes of the last character go
  EXPECT_EQ(type_ahead.Prefix(), "\xD6\xD0");
}

TEST_F(TypeAheadTest, TrailBytesAreNeverFoldedOrTakenAlone) {
  EXPECT_EQ(Type("\xB0\x61", 1000), 7);  // exact bytes: not the line with trail "A"
  EXPECT_EQ(Type("\b", 1100), 0);
  EXPECT_EQ(Type("\xB0\x41", 1200), 6);
  // A lead byte without its trail leaves the prefix as it was.
  EXPECT_EQ(Type("\xB0", 1300), 6);
  EXPECT_EQ(type_ahead.Prefix(), "\xB0\x41");
  // The trail byte of a double-byte character is compared exactly.
  EXPECT_FALSE(StartsWithIgnoringCase("\xB0\x61", "\xB0\x41"));
  EXPECT_FALSE(StartsWithIgnoringCase("x\xB0\x41", "xA"));
  EXPECT_TRUE(StartsWithIgnoringCase("ApPlE pie", "aPPle"));
  EXPECT_FALSE(StartsWithIgnoringCase("Ap", "Apple"));
}

// A line begins with the typed text only as whole characters of its own, by
// the same rule as the decoder shows them.
TEST(TypeAhead, ThePrefixIsMatchedAgainstTheLinesOwnCharacters) {
  struct Case {
    const char* what;
    std::string_view line;
    std::string_view prefix;
    CharRule rule;
    bool begins;
  };
  const Case cases[] = {
      {"GBK: a lead byte before a digit is a character alone", "\x81\x30zero", "\x81\x30Z",
       CharRule::kDoubleByte, true},
      {"GBK: the prefix ends inside the line's character", "x\x81\x40", "x\x81",
       CharRule::kDoubleByte, false},
      {"GBK: chang is not zha", "\xE9\x6C\xBF\xDA", "\xE9\x4C", CharRule::kDoubleByte, false},
      {"Big5: ren is not shi", "\xA4\x68", "\xA4\x48", CharRule::kDoubleByte, false},
      {"GB18030: the prefix ends inside four bytes", "\x81\x30\x81\x30", "\x81\x30",
       CharRule::kGb18030, false},
      {"GB18030: 81 FF is one character",
       "\x81\xFF"
       "a",
       "\x81\xFF", CharRule::kGb18030, true},
      {"UTF-8: a cut sequence is one character a byte", "\xE4\xB8z", "\xE4\xB8Z", CharRule::kUtf8,
       true},
      {"UTF-8: the prefix ends inside a sequence", "\xE4\xB8\xAD", "\xE4\xB8", CharRule::kUtf8,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsWithIgnoringCase(c.line, c.prefix, c.rule), c.begins) << c.what;
  }
}

TEST_F(TypeAheadTest, EnterAndEscapePassOnOtherCharactersAreConsumed) {
  EXPECT_EQ(type_ahead.Type("a", 1000, list), TypeAhead::Result::kConsumed);
  EXPECT_EQ(type_ahead.Type("\r", 1100, list), TypeAhead::Result::kPassOn);
  EXPECT_EQ(type_ahead.Type("\x1b", 1200, list), TypeAhead::Result::kPassOn);
  EXPECT_EQ(list.ItemIndex(), 1);  // no line begins with "a\r\x1b"
}

// Each byte layout takes a typed character whole, goes back over it whole,
// and folds only the ASCII letters that really are characters of the line.
TEST(TypeAhead, TypesWholeCharactersOfEachByteLayout) {
  struct Step {
    std::string character;
    std::int32_t selected;
    std::string prefix;
  };
  struct Case {
    CharRule rule;
    std::vector<std::string> lines;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {CharRule::kUtf8,
       // "中A", "中a"; "\xAD\x61" would be a GBK character, here it is "a"
       {"zero",
        "\xE4\xB8\xAD"
        "A",
        "\xE4\xB8\xAD"
        "a",
        "\xE4\xB8\xAD\xE6\x96\x87"},
       {{"\xE4\xB8\xAD", 1, "\xE4\xB8\xAD"},
        {"a", 1,
         "\xE4\xB8\xAD"
         "a"},
        {"\b", 1, "\xE4\xB8\xAD"},
        {"\xE6\x96\x87", 3, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\b", 1, "\xE4\xB8\xAD"},
        {"\b", 0, ""},
        {"\xE6\x96", 0, ""},  // cut short: the prefix stays
        {"\xF0\x9F\x98\x80", 0, "\xF0\x9F\x98\x80"}}},
      {CharRule::kGb18030,
       // two four-byte characters alike in their first two bytes
       {"zero", "\x81\x30\x81\x31", "\x81\x30\x81\x30x", "\xD6\xD0"},
       {{"\x81\x30\x81\x30", 2, "\x81\x30\x81\x30"},
        {"X", 2, "\x81\x30\x81\x30X"},
        {"\b", 2, "\x81\x30\x81\x30"},
        {"\b", 0, ""},
        {"\x81\x30", 0, ""},
        {"\xD6\xD0", 3, "\xD6\xD0"}}},
      {CharRule::kDoubleByte,
       {"zero", "\xB0\x41x"},
       {{"\xB0\x41", 1, "\xB0\x41"}, {"\xB0", 1, "\xB0\x41"}, {"\b", 0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    LineList list;
    list.ReplaceAll(c.lines);
    TypeAhead type_ahead;
    type_ahead.SetRule(c.rule);
    std::uint32_t now = 1000;
    int step = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(++step);
      type_ahead.Type(s.character, now += 10, list);
      EXPECT_EQ(list.ItemIndex(), s.selected);
      EXPECT_EQ(type_ahead.Prefix(), s.prefix);
    }
    // Another layout starts a new prefix: the old bytes meant other characters.
    type_ahead.SetRule(c.rule == CharRule::kUtf8 ? CharRule::kDoubleByte : CharRule::kUtf8);
    EXPECT_EQ(type_ahead.Prefix(), "");
  }
  EXPECT_TRUE(
      StartsWithIgnoringCase("\xE4\xB8\xAD"
                             "A",
                             "\xE4\xB8\xAD"
                             "a",
                             CharRule::kUtf8));
  EXPECT_FALSE(
      StartsWithIgnoringCase("\xE4\xB8\xAD"
                             "A",
                             "\xE4\xB8\xAD"
                             "a",
                             CharRule::kDoubleByte));
}

TEST(TypeAhead, EmptyListStaysWithoutSelection) {
  LineList list;
  TypeAhead type_ahead;
  bool selected = true;
  type_ahead.Type("\b", 1000, list, &selected);
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_FALSE(selected);
  type_ahead.Type("x", 1100, list, &selected);
  EXPECT_EQ(list.ItemIndex(), -1);
}

}  // namespace
}  // namespace reader
