// The code page 936 conversion every text goes through on its way to the
// screen and back.
#include "Codec.h"

#include <gtest/gtest.h>

namespace reader::codec {
namespace {

TEST(Codec, DecodesCodePage936AndMarksWhatIsNoCharacter) {
  struct Case {
    std::string bytes;
    const char16_t* shown;
  };
  const Case cases[] = {
      {"\xD6\xD0\xCE\xC4", u"中文"},
      {"\x80", u"€"},  // the euro sign of code page 936
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                  // never a character
      {"abc\x81", u"abc\uFFFD"},      // a lead byte with no trail byte
      {"\x81\x30z", u"\uFFFD0z"},     // a lead byte before a byte that cannot trail
      {"\xB0\x41\x81", u"癆\uFFFD"},  // a whole character, then a lone lead byte
      {"<b>x</b>&amp;", u"<b>x</b>&amp;"},
      {"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUnicode(c.bytes), QString::fromUtf16(c.shown)) << c.bytes;
  }
}

TEST(Codec, EncodesWithAQuestionMarkForWhatTheCodePageLacks) {
  EXPECT_EQ(FromUtf8("读取文件"), "\xB6\xC1\xC8\xA1\xCE\xC4\xBC\xFE");
  EXPECT_EQ(FromUtf8("a😀b"), "a?b");
  EXPECT_EQ(FromUnicode(QString::fromUtf16(u"当前选择[")), "\xB5\xB1\xC7\xB0\xD1\xA1\xD4\xF1[");
  EXPECT_EQ(FromNativePath("/tmp/\xE4\xB8\xAD.txt"), "/tmp/\xD6\xD0.txt");
}

}  // namespace
}  // namespace reader::codec
