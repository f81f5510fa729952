// The code page 936 conversion every text goes through on its way to the
// screen and back, and what happens on a Qt that lacks it.
#include "Codec.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "errors.h"
#include "form_fixture.h"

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
  EXPECT_NO_THROW(CheckAvailable());
}

TEST(Codec, EncodesWithAQuestionMarkForWhatTheCodePageLacks) {
  EXPECT_EQ(FromUtf8("读取文件"), "\xB6\xC1\xC8\xA1\xCE\xC4\xBC\xFE");
  EXPECT_EQ(FromUtf8("a😀b"), "a?b");
  EXPECT_EQ(FromUnicode(QString::fromUtf16(u"当前选择[")), "\xB5\xB1\xC7\xB0\xD1\xA1\xD4\xF1[");
  EXPECT_EQ(FromNativePath("/tmp/\xE4\xB8\xAD.txt"), "/tmp/\xD6\xD0.txt");
}

// A Qt built without ICU has no GBK codec; a codec name Qt does not know
// stands for it.
class MissingCodec : public ::testing::Test {
 protected:
  void SetUp() override { SetCodecNameForTesting("no-such-codec"); }
  void TearDown() override { SetCodecNameForTesting(nullptr); }
};

TEST_F(MissingCodec, IsAnErrorAndTextsKeepTheirAscii) {
  EXPECT_THROW(CheckAvailable(), Exception);
  // Never an empty text: ASCII shows, anything else is marked.
  EXPECT_EQ(ToUnicode("Form1 \xD6\xD0\xCE\xC4!\xFF"),
            QString::fromUtf16(u"Form1 \uFFFD\uFFFD!\uFFFD"));
  EXPECT_EQ(FromUtf8("a读b"), "a?b");
  EXPECT_EQ(FromUnicode(QStringLiteral("Cannot open")), "Cannot open");
  EXPECT_EQ(FromNativePath("/tmp/\xE4\xB8\xAD.txt"), "/tmp/?.txt");
}

TEST_F(MissingCodec, TheWindowIsNotBuiltAndStartUpEndsWithItsReport) {
  EXPECT_EXIT(
      {
        const auto application = testing::CreateFormOrTerminate(Form1);
        std::fprintf(stderr, "built %p", static_cast<void*>(Form1));
      },
      ::testing::ExitedWithCode(1),
      "\\[Application Error\\|2010\\]Exception Exception in module gui_codec_test at "
      "[0-9A-F]{8}\\.\r\nCode page 936 conversion is not available: Qt was built without "
      "ICU\\.\r\n");
}

}  // namespace
}  // namespace reader::codec
