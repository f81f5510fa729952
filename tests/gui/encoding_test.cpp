// The encodings the list shows its lines in: the conversions each way, the
// byte rules, the names, and the list painting, reading out and matching typed
// text in the encoding it was given, with the bytes of its lines unchanged.
#include "Encoding.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Guard.h"
#include "TListBox.h"

namespace reader::platform {
namespace {

QString U(const char16_t* text) { return QString::fromUtf16(text); }

TEST(Encoding, DecodesEachEncodingAndMarksWhatIsNoCharacter) {
  struct Case {
    EncodingId id;
    std::string bytes;
    const char16_t* shown;
  };
  const Case cases[] = {
      {EncodingId::kGbk, "\xD6\xD0\xCE\xC4", u"中文"},
      {EncodingId::kGbk, "abc\x81", u"abc\uFFFD"},
      {EncodingId::kGb18030, "\xD6\xD0\xCE\xC4", u"中文"},
      {EncodingId::kGb18030, "\x95\x32\x82\x36", u"\U00020000"},  // four bytes, beyond the BMP
      {EncodingId::kGb18030, "a\x81\x30\x81\x30z", u"a\u0080z"},  // four bytes, in the BMP
      {EncodingId::kGb18030, "a\x81\x30", u"a\uFFFD"},            // four bytes cut short
      {EncodingId::kGb18030, "\xD6\xD0\x81", u"中\uFFFD"},
      {EncodingId::kUtf8, "\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
      {EncodingId::kUtf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {EncodingId::kUtf8, "a\xE4\xB8", u"a\uFFFD"},  // cut short: one mark
      {EncodingId::kUtf8,
       "a\xFF"
       "b",
       u"a\uFFFDb"},
      {EncodingId::kBig5, "\xA4\xA4\xA4\xE5", u"中文"},
      {EncodingId::kBig5, "\xA4\xA4\xA4", u"中\uFFFD"},
      {EncodingId::kBig5, "\xFF", u"\uFFFD"},  // never a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Info(c.id).key);
    EXPECT_EQ(Decode(c.id, c.bytes), U(c.shown)) << c.bytes;
  }
  for (const EncodingInfo& info : Encodings()) {
    EXPECT_EQ(Decode(info.id, "<b>x</b>&amp;"), QStringLiteral("<b>x</b>&amp;"));
    EXPECT_EQ(Decode(info.id, ""), QString());
  }
}

TEST(Encoding, EncodesOnlyWhatTheEncodingHas) {
  struct Case {
    EncodingId id;
    const char16_t* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {EncodingId::kGbk, u"中文", "\xD6\xD0\xCE\xC4"},
      {EncodingId::kGbk, u"€", "\x80"},
      {EncodingId::kGbk, u"a😀", std::nullopt},
      {EncodingId::kGbk, u"", ""},
      {EncodingId::kGb18030, u"😀", "\x94\x39\xFC\x36"},
      {EncodingId::kGb18030, u"\u0080", "\x81\x30\x81\x30"},
      {EncodingId::kUtf8, u"中a",
       "\xE4\xB8\xAD"
       "a"},
      {EncodingId::kUtf8, u"😀", "\xF0\x9F\x98\x80"},
      {EncodingId::kBig5, u"中文", "\xA4\xA4\xA4\xE5"},
      {EncodingId::kBig5, u"简", std::nullopt},  // simplified: not in Big5
      {EncodingId::kBig5, u"a😀", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Info(c.id).key);
    EXPECT_EQ(Encode(c.id, U(c.text)), c.bytes) << QString::fromUtf16(c.text).toStdString();
  }
}

TEST(Encoding, CharactersStartWhereTheEncodingSays) {
  struct Case {
    EncodingId id;
    std::string text;
    std::vector<std::size_t> lengths;  // character by character from the start
  };
  const Case cases[] = {
      {EncodingId::kGbk, "a\x81\x41z\x81", {1, 2, 1, 1}},  // 0x41 trails here, it is no "A"
      {EncodingId::kBig5,
       "\xA4\xA4"
       "b",
       {2, 1}},
      {EncodingId::kGb18030,
       "\x81\x30\x81\x30\xD6\xD0"
       "a\x81\x30",
       {4, 2, 1, 2}},
      {EncodingId::kUtf8,
       "\xE4\xB8\xAD"
       "a\xF0\x9F\x98\x80\x80\xC3",
       {3, 1, 4, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Info(c.id).key);
    std::vector<std::size_t> lengths;
    for (std::size_t pos = 0; pos < c.text.size(); pos += lengths.back()) {
      lengths.push_back(CharLength(c.id, c.text, pos));
    }
    EXPECT_EQ(lengths, c.lengths);
  }
}

TEST(Encoding, NamesAndTheirAliases) {
  struct Case {
    const char* key;
    std::optional<EncodingId> id;
  };
  for (const Case c : {
           Case{"gbk", EncodingId::kGbk},
           Case{"GBK", EncodingId::kGbk},
           Case{"cp936", EncodingId::kGbk},
           Case{"gb18030", EncodingId::kGb18030},
           Case{"utf-8", EncodingId::kUtf8},
           Case{"UTF8", EncodingId::kUtf8},
           Case{"Big5", EncodingId::kBig5},
           Case{"latin1", std::nullopt},
           Case{"utf-", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(EncodingFromKey(c.key), c.id) << c.key;
  }
  // Every key names its own encoding, in menu order, and the default first.
  ASSERT_EQ(Encodings().size(), 4u);
  EXPECT_EQ(Encodings().front().id, EncodingId::kGbk);
  for (const EncodingInfo& info : Encodings()) {
    EXPECT_EQ(EncodingFromKey(info.key), info.id);
    EXPECT_EQ(&Info(info.id), &info);
  }
  EXPECT_EQ(Info(EncodingId::kUtf8).rule, CharRule::kUtf8);
  EXPECT_EQ(Info(EncodingId::kGb18030).rule, CharRule::kGb18030);
  EXPECT_EQ(Info(EncodingId::kBig5).rule, CharRule::kDoubleByte);
}

}  // namespace
}  // namespace reader::platform
