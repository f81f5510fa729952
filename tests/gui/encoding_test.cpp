// The encodings the list shows its lines in: the conversions each way, the
// byte rules, the names, and the list painting, reading out and matching typed
// text in the encoding it was given, with the bytes of its lines unchanged.
#include "Encoding.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QStringDecoder>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Codec.h"
#include "CommandLine.h"
#include "EncodingChoice.h"
#include "Guard.h"
#include "Settings.h"
#include "TListBox.h"
#include "form_fixture.h"
#include "search.h"
#include "split.h"
#include "type_ahead.h"

namespace reader::platform {
namespace {

using tools::ClearStartEncodings;
using tools::CurrentDefault;
using tools::DetectEncoding;
using tools::kDetectedBytes;
using tools::MakeEncodingMenu;
namespace settings = tools::settings;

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
      // A lead byte with no character after it is a character by itself, and
      // the byte after it starts the next one, at the end as anywhere else.
      {EncodingId::kGb18030, "a\x81\x30", u"a\uFFFD0"},
      {EncodingId::kGb18030, "\x81\x30\x81", u"\uFFFD0\uFFFD"},
      {EncodingId::kGb18030, "\x81\x30hello", u"\uFFFD0hello"},
      {EncodingId::kGbk, "\x81\x30\x7A\x65\x72\x6F", u"\uFFFD0zero"},
      {EncodingId::kGb18030, "\x81\xFFz", u"\uFFFDz"},  // 0xFF trails in GB18030 only
      {EncodingId::kGbk, "\x81\xFFz", u"\uFFFD\uFFFDz"},
      {EncodingId::kGb18030, "\xD6\xD0\x81", u"中\uFFFD"},
      {EncodingId::kUtf8, "\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
      {EncodingId::kUtf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
      // Every byte of what is no well-formed sequence is a character.
      {EncodingId::kUtf8, "a\xE4\xB8", u"a\uFFFD\uFFFD"},
      {EncodingId::kUtf8, "\xE4\xB8z\xC0\x80", u"\uFFFD\uFFFDz\uFFFD\uFFFD"},
      {EncodingId::kUtf8,
       "a\xFF"
       "b",
       u"a\uFFFDb"},
      {EncodingId::kBig5, "\xA4\xA4\xA4\xE5", u"中文"},
      {EncodingId::kBig5, "\xA4\xA4\xA4", u"中\uFFFD"},
      {EncodingId::kBig5, "\xFF", u"\uFFFD"},      // never a character
      {EncodingId::kBig5, "a\x80z", u"a\uFFFDz"},  // nor 0x80, which Qt gives as U+0080
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Info(c.id).key);
    EXPECT_EQ(Decode(c.id, c.bytes), U(c.shown)) << c.bytes;
  }
  // A byte order mark at the start is a character of the text like any other.
  EXPECT_EQ(Decode(EncodingId::kUtf8,
                   "\xEF\xBB\xBF"
                   "a"),
            QString(QChar(0xFEFF)) + u'a');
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
       {4, 2, 1, 1, 1}},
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

// Two lists side by side in one window: the one under test and one that
// shows the same characters in code page 936, the picture to compare with.
class EncodedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorHandler([](std::exception_ptr) { ADD_FAILURE() << "error raised inside the list"; });
    window = std::make_unique<QWidget>();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window->setFont(font);
    window->resize(620, 200);
    list = new TListBox(window.get());
    list->setGeometry(8, 8, 297, 180);
    reference = new TListBox(window.get());
    reference->setGeometry(312, 8, 297, 180);
    list->SetClock([this] { return now; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    list->setFocus();
  }
  void TearDown() override {
    window.reset();
    SetErrorHandler({});
  }

  static QImage Picture(TListBox* shown) {
    QApplication::processEvents();
    return shown->viewport()->grab().toImage();
  }

  void Key(const QString& text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(list, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(list, &release);
  }

  std::unique_ptr<QWidget> window;
  TListBox* list = nullptr;
  TListBox* reference = nullptr;
  std::uint32_t now = 10000;
};

TEST_F(EncodedListTest, AUtf8FileShowsAndReadsOutRightOnceTheListIsSetToUtf8) {
  // "春眠不觉晓" and "处处闻啼鸟" with a line of ASCII, in UTF-8 and in GBK.
  const std::vector<std::string> utf8 = {
      "\xE6\x98\xA5\xE7\x9C\xA0\xE4\xB8\x8D\xE8\xA7\x89\xE6\x99\x93", "plain ascii",
      "\xE5\xA4\x84\xE5\xA4\x84\xE9\x97\xBB\xE5\x95\xBC\xE9\xB8\x9F"};
  const std::vector<std::string> gbk = {"\xB4\xBA\xC3\xDF\xB2\xBB\xBE\xF5\xCF\xFE", "plain ascii",
                                        "\xB4\xA6\xB4\xA6\xCE\xC5\xCC\xE4\xC4\xF1"};
  list->Items().ReplaceAll(utf8);
  list->Items().SetItemIndex(2);
  reference->Items().ReplaceAll(gbk);
  reference->Items().SetItemIndex(2);
  EXPECT_EQ(list->Encoding(), EncodingId::kGbk);
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(access, nullptr);
  EXPECT_NE(access->child(0)->text(QAccessible::Name), QString::fromUtf8(utf8[0]));
  EXPECT_NE(Picture(list), Picture(reference));

  list->SetEncoding(EncodingId::kUtf8);
  EXPECT_EQ(list->Encoding(), EncodingId::kUtf8);
  EXPECT_EQ(Picture(list), Picture(reference));
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(access->child(row)->text(QAccessible::Name), QString::fromUtf8(utf8[row]));
    EXPECT_EQ(list->RowText(row), QString::fromUtf8(utf8[row]));
    // The bytes, their split and the selection stay as they were.
    EXPECT_EQ(list->Items().Strings(row), utf8[row]);
  }
  EXPECT_EQ(list->Items().Count(), 3);
  EXPECT_EQ(list->Items().ItemIndex(), 2);
  EXPECT_EQ(list->RowText(3), QString());
  EXPECT_EQ(list->RowText(-1), QString());

  // Back to code page 936, the picture of before.
  list->SetEncoding(EncodingId::kGbk);
  EXPECT_NE(Picture(list), Picture(reference));
  EXPECT_EQ(list->RowText(1), QStringLiteral("plain ascii"));
}

TEST_F(EncodedListTest, ALongLineIsCutOnACharacterButCopiedWhole) {
  // 3000 times "中" in UTF-8 (three bytes each), then an end that no row shows.
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "\xE4\xB8\xAD";
  line += "end";
  list->Items().ReplaceAll(std::vector<std::string>{line});
  list->SetEncoding(EncodingId::kUtf8);
  const QString whole = list->RowText(0);
  EXPECT_EQ(whole.size(), 3003);
  EXPECT_TRUE(whole.endsWith(QStringLiteral("end")));
  EXPECT_FALSE(whole.contains(QChar(0xFFFD)));
  // The row read out is the line's beginning, whole characters only.
  const QString shown =
      QAccessible::queryAccessibleInterface(list)->child(0)->text(QAccessible::Name);
  EXPECT_TRUE(whole.startsWith(shown));
  EXPECT_FALSE(shown.contains(QChar(0xFFFD)));
}

TEST_F(EncodedListTest, TypeAheadLooksForTheTypedTextInTheListsEncoding) {
  // "中A", "中a", "文" in UTF-8; in code page 936 the bytes of "中a" would
  // hold a double-byte character made of its last byte and the "a".
  list->Items().ReplaceAll(std::vector<std::string>{"zero",
                                                    "\xE4\xB8\xAD"
                                                    "A",
                                                    "\xE4\xB8\xAD"
                                                    "a",
                                                    "\xE6\x96\x87"});
  int clicks = 0;
  list->OnClick = [&clicks] { ++clicks; };
  list->SetEncoding(EncodingId::kUtf8);
  struct Step {
    QString text;
    std::uint32_t after_ms;
    std::int32_t selected;
  };
  int step = 0;
  for (const Step& s : {Step{QString::fromUtf8("文"), 0, 3}, Step{QString::fromUtf8("中"), 600, 1},
                        Step{QStringLiteral("a"), 100, 1},  // letters without case
                        Step{QString::fromUtf8("😀"), 600, 1}}) {
    SCOPED_TRACE(++step);
    now += s.after_ms;
    Key(s.text);
    EXPECT_EQ(list->Items().ItemIndex(), s.selected);
  }
  EXPECT_EQ(clicks, 3);

  // Big5 lacks a simplified character: it is typed as "?", as code page 936
  // types what it lacks.
  list->Items().ReplaceAll(std::vector<std::string>{"zero", "?", "\xA4\xA4"});
  list->SetEncoding(EncodingId::kBig5);
  now += 600;
  Key(QString::fromUtf8("简"));
  EXPECT_EQ(list->Items().ItemIndex(), 1);
  now += 600;
  Key(QString::fromUtf8("中"));
  EXPECT_EQ(list->Items().ItemIndex(), 2);
}

TEST_F(EncodedListTest, TheMenuChecksTheListsEncodingAndSetsIt) {
  std::filesystem::remove(reader::testing::SettingsFile());
  const std::filesystem::path file =
      reader::testing::SettingsFile().parent_path().parent_path() / "menu-shown.txt";
  { std::ofstream(file, std::ios::binary) << "\xE4\xB8\xAD\n"; }
  list->Items().LoadFromFile(file.string());
  std::unique_ptr<QMenu> menu(MakeEncodingMenu(*list, nullptr));
  ASSERT_GE(menu->actions().size(), 4);
  EXPECT_EQ(menu->title(), QString::fromUtf8("编码"));
  QStringList texts;
  for (QAction* action : menu->actions().mid(0, 4)) texts.append(action->text());
  EXPECT_EQ(texts, (QStringList{QString::fromUtf8("简体中文 (GBK)"), QStringLiteral("GB18030"),
                                QStringLiteral("UTF-8"), QString::fromUtf8("繁體中文 (Big5)")}));
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  menu->actions()[2]->trigger();
  EXPECT_EQ(list->Encoding(), EncodingId::kUtf8);
  EXPECT_TRUE(menu->actions()[2]->isChecked());
  EXPECT_FALSE(menu->actions()[0]->isChecked());
  // Set from elsewhere, the menu shows it when it opens next.
  list->SetEncoding(EncodingId::kBig5);
  emit menu->aboutToShow();
  EXPECT_TRUE(menu->actions()[3]->isChecked());
  EXPECT_FALSE(menu->actions()[2]->isChecked());
  std::filesystem::remove(file);
  std::filesystem::remove(reader::testing::SettingsFile());
}

// What the user chose in the menu is remembered for the file it was chosen
// for, from one start to the next; the command line's choice is this run's
// only. A new user starts in code page 936 and starting writes nothing.
TEST(RememberedEncoding, TheMenusChoiceOutlivesTheWindowAndTheCommandLinesDoesNot) {
  const std::filesystem::path file = reader::testing::SettingsFile();
  std::filesystem::remove(file);
  struct Restore {
    ~Restore() {
      ClearStartEncodings();
      reader::Form1 = nullptr;
    }
  } restore;
  // One start of the program: the start's encoding, then the main window.
  const auto start = [](const std::vector<std::string>& arguments) {
    ClearStartEncodings();
    const CommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(line.action, CommandLine::Action::kRun);
    UseStartEncoding(line);
    auto application = std::make_unique<TApplication>();
    application->CreateForm(reader::Form1);
    return application;
  };
  const std::filesystem::path utf8_file = file.parent_path().parent_path() / "remembered-utf8.txt";
  { std::ofstream(utf8_file, std::ios::binary) << "\xE4\xB8\xAD\n"; }

  auto application = start({});
  TListBox& list = *reader::Form1->ListBox1;
  EXPECT_EQ(list.Encoding(), EncodingId::kGbk);
  EXPECT_FALSE(std::filesystem::exists(file));
  list.Items().LoadFromFile(utf8_file.string());
  EXPECT_EQ(list.Encoding(), EncodingId::kGbk);
  QMenu* menu = MakeEncodingMenu(list, reader::Form1);
  menu->actions()[2]->trigger();  // UTF-8
  EXPECT_EQ(list.Encoding(), EncodingId::kUtf8);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(settings::FileChoice(utf8_file.string()), EncodingId::kUtf8);
  application.reset();

  // The next start: the program's own lines are code page 936 text and show
  // as such; the file shows in the choice remembered for it.
  application = start({});
  EXPECT_EQ(reader::Form1->ListBox1->Encoding(), EncodingId::kGbk);
  EXPECT_EQ(reader::Form1->ListBox1->FileEncoding(), EncodingId::kGbk);
  reader::Form1->ListBox1->Items().LoadFromFile(utf8_file.string());
  EXPECT_EQ(reader::Form1->ListBox1->Encoding(), EncodingId::kUtf8);
  EXPECT_EQ(reader::Form1->ListBox1->RowText(0), QString::fromUtf8("中"));
  application.reset();

  application = start({"--encoding=big5", utf8_file.string()});
  reader::Form1->ListBox1->Items().LoadFromFile(utf8_file.string());
  EXPECT_EQ(reader::Form1->ListBox1->Encoding(), EncodingId::kBig5);
  application.reset();
  EXPECT_EQ(settings::FileChoice(utf8_file.string()), EncodingId::kUtf8);
  std::filesystem::remove(utf8_file);

  // A name this program does not know (a later version's, a hand edit)
  // counts as none.
  { std::ofstream(file) << "[General]\ndefaultEncoding=klingon\n"; }
  EXPECT_EQ(settings::StoredDefault(), std::nullopt);
  application = start({});
  EXPECT_EQ(reader::Form1->ListBox1->FileEncoding(), EncodingId::kGbk);
}

// The folder is kept as the file system has it, also when its name is no
// text in the file system's encoding.
TEST(RememberedFolder, IsTheFolderOfTheConfirmedFileByteForByte) {
  std::filesystem::remove(reader::testing::SettingsFile());
  EXPECT_EQ(settings::LastFolder(), std::nullopt);
  settings::StoreFolderOf("/tmp/\xE4\xB8\xAD/a.txt");
  EXPECT_EQ(settings::LastFolder(), "/tmp/\xE4\xB8\xAD");
  settings::StoreFolderOf("/tmp/\xB6\xC1/b.txt");  // code page 936 bytes, no UTF-8
  EXPECT_EQ(settings::LastFolder(), "/tmp/\xB6\xC1");
  settings::StoreFolderOf("/c.txt");
  EXPECT_EQ(settings::LastFolder(), "/");
  settings::StoreFolderOf("d.txt");
  EXPECT_EQ(settings::LastFolder(), QDir::currentPath().toStdString());
  std::filesystem::remove(reader::testing::SettingsFile());
}

// ---- Encodings chosen per file, the default and detection ----

// A file of its own in the tests' folder, gone with the object.
struct TempFile {
  explicit TempFile(const std::string& name, const std::string& bytes)
      : path((reader::testing::SettingsFile().parent_path().parent_path() / name).string()) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::string path;
};

// The main window as the program makes it, with its poems shown.
struct StartedProgram {
  StartedProgram() {
    std::filesystem::remove(reader::testing::SettingsFile());
    ClearStartEncodings();
    application = std::make_unique<TApplication>();
    application->CreateForm(reader::Form1);
    menu = MakeEncodingMenu(List(), reader::Form1);
  }
  ~StartedProgram() {
    application.reset();
    reader::Form1 = nullptr;
    ClearStartEncodings();
    std::filesystem::remove(reader::testing::SettingsFile());
  }
  TListBox& List() { return *reader::Form1->ListBox1; }
  QAction* Action(const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); }
  // The encoding the menu checks as it opens.
  std::optional<EncodingId> Checked() {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
      if (action->isCheckable() && action->isChecked()) {
        return static_cast<EncodingId>(action->data().toInt());
      }
    }
    return std::nullopt;
  }
  std::unique_ptr<TApplication> application;
  QMenu* menu = nullptr;
};

TEST(ChosenEncoding, ThePoemsStayCodePage936WhateverIsChosen) {
  StartedProgram program;
  TListBox& list = program.List();
  ASSERT_GT(list.Items().Count(), 100);
  const std::int32_t rows = list.Items().Count();
  std::vector<QString> shown;
  for (std::int32_t row = 0; row < rows; ++row) {
    shown.push_back(Decode(EncodingId::kGbk, list.Items().LineAt(row)));
  }
  const char* names[] = {"Encoding_gbk",         "Encoding_gb18030",       "Encoding_utf-8",
                         "Encoding_big5",        "DefaultEncoding_utf-8",  "DefaultEncoding_big5",
                         "DefaultEncoding_auto", "DefaultEncoding_gb18030"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    QAction* action = program.Action(name);
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_EQ(list.Encoding(), EncodingId::kGbk);
    EXPECT_EQ(program.Checked(), EncodingId::kGbk);
    EXPECT_FALSE(program.Action("Encoding_utf-8")->isEnabled());
    for (std::int32_t row = 0; row < rows; ++row) ASSERT_EQ(list.RowText(row), shown[row]) << row;
  }
  // The default chosen with the poems shown is the files' default.
  EXPECT_EQ(CurrentDefault(), FileDefault{.id = EncodingId::kGb18030});
  EXPECT_EQ(settings::StoredDefault(), FileDefault{.id = EncodingId::kGb18030});
}

TEST(ChosenEncoding, IsRememberedForItsFileAloneAndTheMenuShowsWhatIsShown) {
  StartedProgram program;
  TListBox& list = program.List();
  const TempFile utf8("chosen-utf8.txt", "\xE4\xB8\xAD\xE6\x96\x87\n");
  const TempFile gbk("chosen-gbk.txt", "\xD6\xD0\xCE\xC4\n");
  const TempFile big5("chosen-big5.txt", "\xA4\xA4\xA4\xE5\n");

  list.Items().LoadFromFile(utf8.path);
  EXPECT_EQ(program.Checked(), EncodingId::kGbk);  // no choice yet: the default
  program.Action("Encoding_utf-8")->trigger();
  EXPECT_EQ(list.RowText(0), QString::fromUtf8("中文"));
  list.Items().LoadFromFile(gbk.path);
  EXPECT_EQ(list.Encoding(), EncodingId::kGbk);
  EXPECT_EQ(list.RowText(0), QString::fromUtf8("中文"));
  EXPECT_EQ(program.Checked(), EncodingId::kGbk);
  list.Items().LoadFromFile(utf8.path);
  EXPECT_EQ(list.RowText(0), QString::fromUtf8("中文"));
  EXPECT_EQ(program.Checked(), EncodingId::kUtf8);

  // The command line's choice for its file: shown and checked, not stored.
  CommandLine line = ParseCommandLine({"--encoding=big5", big5.path});
  UseStartEncoding(line);
  list.Items().LoadFromFile(big5.path);
  EXPECT_EQ(list.RowText(0), QString::fromUtf8("中文"));
  EXPECT_EQ(program.Checked(), EncodingId::kBig5);
  EXPECT_EQ(settings::FileChoice(big5.path), std::nullopt);
  list.Items().LoadFromFile(gbk.path);
  EXPECT_EQ(program.Checked(), EncodingId::kGbk);

  // Without a file it is this run's default; a file's own choice still wins.
  UseStartEncoding(ParseCommandLine({"--encoding=utf-8"}));
  list.Items().LoadFromFile(gbk.path);
  EXPECT_EQ(program.Checked(), EncodingId::kUtf8);
  list.Items().LoadFromFile(utf8.path);
  EXPECT_EQ(program.Checked(), EncodingId::kUtf8);
  EXPECT_EQ(settings::StoredDefault(), std::nullopt);
}

TEST(ChosenEncoding, OnlyTheNewestFilesChoicesAreKept) {
  std::filesystem::remove(reader::testing::SettingsFile());
  for (int i = 0; i <= settings::kFileChoicesKept; ++i) {
    settings::StoreFileChoice("/f/" + std::to_string(i), EncodingId::kBig5);
  }
  EXPECT_EQ(settings::FileChoice("/f/0"), std::nullopt);
  EXPECT_EQ(settings::FileChoice("/f/1"), EncodingId::kBig5);
  // Choosing again makes a file the newest, with its new choice.
  settings::StoreFileChoice("/f/1", EncodingId::kUtf8);
  settings::StoreFileChoice("/f/new", EncodingId::kUtf8);
  EXPECT_EQ(settings::FileChoice("/f/1"), EncodingId::kUtf8);
  EXPECT_EQ(settings::FileChoice("/f/2"), std::nullopt);
  std::filesystem::remove(reader::testing::SettingsFile());
}

TEST(DetectedEncoding, IsUtf8ForABomOrValidUtf8AndTheGbFamilyOtherwise) {
  struct Case {
    std::string head;
    bool cut;
    EncodingId family;
    EncodingId detected;
  };
  const EncodingId gbk = EncodingId::kGbk, gb18030 = EncodingId::kGb18030, utf8 = EncodingId::kUtf8,
                   big5 = EncodingId::kBig5;
  const Case cases[] = {
      {"plain ascii\n", false, gbk, utf8},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", false, gbk, utf8},
      {"\xEF\xBB\xBF\xD6\xD0", false, gbk, utf8},  // a BOM decides
      {"\xD6\xD0\xCE\xC4", false, gbk, gbk},
      {"\xD6\xD0\xCE\xC4", false, gb18030, gb18030},
      {"\xD6\xD0\xCE\xC4", false, big5, gbk},  // Big5 is no GB encoding
      {"a\xE4\xB8", true, gbk, utf8},          // cut by the head's end
      {"a\xE4\xB8", false, gbk, gbk},          // cut short by the file's end
      {"\xC0\x80", false, gbk, gbk},           // overlong
      {"\xED\xA0\x80", false, gbk, gbk},       // a surrogate
      {"\xF4\x90\x80\x80", false, gbk, gbk},   // past U+10FFFF
      {"\xE4\xB8\xADz\x80", false, gbk, gbk},  // a stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectEncoding(c.head, c.cut, c.family), c.detected)
        << ::testing::PrintToString(c.head);
  }

  // The list detects from the file's first 64 KiB; a choice beats detection.
  StartedProgram program;
  program.Action("DefaultEncoding_auto")->trigger();
  const TempFile utf8_file("detect-utf8.txt",
                           std::string(kDetectedBytes - 1, 'a') + "\xE4\xB8\xAD\n");
  const TempFile gbk_file("detect-gbk.txt", "\xD6\xD0\n");
  const TempFile late_file("detect-late.txt", std::string(kDetectedBytes, 'a') + "\n\xD6\xD0\n");
  program.List().Items().LoadFromFile(utf8_file.path);
  EXPECT_EQ(program.Checked(), EncodingId::kUtf8);
  program.List().Items().LoadFromFile(gbk_file.path);
  EXPECT_EQ(program.Checked(), EncodingId::kGbk);
  program.List().Items().LoadFromFile(late_file.path);
  EXPECT_EQ(program.Checked(), EncodingId::kUtf8);
  program.Action("Encoding_big5")->trigger();
  program.List().Items().LoadFromFile(gbk_file.path);
  program.List().Items().LoadFromFile(late_file.path);
  EXPECT_EQ(program.Checked(), EncodingId::kBig5);
}

// ------------------------------------------------------------ found is shown
// The search, type-ahead and the decoder held against Qt's own decoding of
// random byte strings, in every encoding: a line is found when its text as
// Qt decodes it holds the needle's text (ASCII letters folded where the
// search folds), and every piece the converter cuts decodes as it does whole.

// The characters Qt decodes `bytes` to. A line end after them ends whatever
// a cut-short character at their end started.
QString QtDecoded(codec::Charset charset, std::string_view bytes) {
  static constexpr const char* kNames[] = {"GBK", "GB18030", "UTF-8", "Big5"};
  QStringDecoder decoder(
      kNames[static_cast<int>(charset)],
      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  std::string ended(bytes);
  ended += '\n';
  QString text = decoder.decode(QByteArrayView(ended.data(), static_cast<qsizetype>(ended.size())));
  text.chop(1);
  return text;
}

// As the program shows it: what Qt gives for no character of GBK or Big5 (a
// private-use character, Big5's U+0080) as U+FFFD.
QString Shown(codec::Charset charset, std::string_view bytes) {
  QString text = QtDecoded(charset, bytes);
  if (charset == codec::Charset::kGbk || charset == codec::Charset::kBig5) {
    for (QChar& c : text) {
      const char16_t u = c.unicode();
      if ((u >= 0xE000 && u <= 0xF8FF) || (charset == codec::Charset::kBig5 && u == 0x80)) {
        c = QChar(0xFFFD);
      }
    }
  }
  return text;
}

QChar Folded(QChar c) { return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c; }

bool Holds(const QString& text, const QString& needle, bool match_case, bool at_start) {
  for (qsizetype at = 0; at + needle.size() <= text.size(); ++at) {
    bool same = true;
    for (qsizetype i = 0; i < needle.size() && same; ++i) {
      same = match_case ? text[at + i] == needle[i] : Folded(text[at + i]) == Folded(needle[i]);
    }
    if (same) return true;
    if (at_start) break;
  }
  return false;
}

// Bytes rich in what the rules turn on: lead bytes, trail bytes among the
// ASCII letters, lead bytes without a trail, GB18030's four-byte characters,
// UTF-8 sequences whole and cut, and any byte value at all.
std::string RandomBytes(std::mt19937& random, std::size_t parts) {
  std::string bytes;
  const auto any = [&](unsigned low, unsigned high) {
    return static_cast<char>(low + random() % (high - low + 1));
  };
  for (std::size_t i = 0; i < parts; ++i) {
    switch (random() % 9) {
      case 0:
        bytes += any('a', 'c');
        break;
      case 1:
        bytes += any('A', 'C');
        break;
      case 2:  // a lead byte and a trail byte among the letters
        bytes += any(0x81, 0xFE);
        bytes += random() % 2 == 0 ? any(0x41, 0x5A) : any(0x61, 0x7A);
        break;
      case 3:  // a lead byte and anything
        bytes += any(0x81, 0xFE);
        bytes += any(0x00, 0xFF);
        break;
      case 4:  // GB18030's four bytes, some cut short
        bytes += any(0x81, 0xFE);
        bytes += any('0', '9');
        if (random() % 4 != 0) bytes += any(0x81, 0xFE);
        if (random() % 4 != 0) bytes += any('0', '9');
        break;
      case 5: {  // UTF-8, some cut short
        const char32_t code =
            random() % 3 == 0 ? 0x10000 + random() % 0x1000 : 0xA0 + random() % 0xD000;
        const QString one = QString::fromUcs4(&code, 1);
        const QByteArray utf8 = one.toUtf8();
        bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size() - random() % 2));
        break;
      }
      case 6:
        bytes += any(0x00, 0xFF);
        break;
      case 7:
        bytes += random() % 2 == 0 ? '\x80' : '\xFF';
        break;
      default:
        bytes += any('0', '9');
        break;
    }
  }
  std::erase_if(bytes, [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
  return bytes;
}

// A text to look for: some bytes of a line with the case of some letters
// changed, trail bytes among them (so that a character close to one of the
// line's is looked for), as the encoding shows them; or a letter of its own.
QString RandomNeedle(std::mt19937& random, codec::Charset charset, std::string_view line) {
  if (random() % 5 == 0 || line.empty()) return QString(QChar(u"abcABCzZ9"[random() % 9]));
  std::string bytes(line.substr(random() % line.size(), 1 + random() % 6));
  for (char& c : bytes) {
    if (random() % 3 == 0 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) c ^= 0x20;
  }
  return Shown(charset, bytes);
}

constexpr codec::Charset kCharsets[] = {codec::Charset::kGbk, codec::Charset::kGb18030,
                                        codec::Charset::kUtf8, codec::Charset::kBig5};

TEST(FoundIsShown, TheCharacterRuleCutsWhereQtsDecoderDoes) {
  std::mt19937 random(26);
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = RandomBytes(random, 1 + random() % 8);
    for (const codec::Charset charset : kCharsets) {
      SCOPED_TRACE(::testing::Message() << "charset " << static_cast<int>(charset) << " bytes "
                                        << ::testing::PrintToString(bytes));
      const QString whole = QtDecoded(charset, bytes);
      // Qt decodes the text as the characters of the rule one after another,
      // each to one character: a boundary by the rule splits the text into two
      // that decode apart as they do together, and every character by the
      // rule decodes alone to one.
      const std::string_view view(bytes);
      for (std::size_t pos = 0, length = 0; pos < bytes.size(); pos += length) {
        length = CharLength(codec::RuleOf(charset), bytes, pos);
        EXPECT_EQ(QtDecoded(charset, view.substr(0, pos)) + QtDecoded(charset, view.substr(pos)),
                  whole)
            << "cut at " << pos;
        EXPECT_EQ(QtDecoded(charset, view.substr(pos, length)).toUcs4().size(), 1)
            << "the character at " << pos << " of " << length << " bytes";
      }
      EXPECT_EQ(codec::Decode(charset, bytes), Shown(charset, bytes));
    }
  }
}

TEST(FoundIsShown, TheSearchFindsWhatTheLinesShow) {
  std::mt19937 random(2624);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> lines(1 + random() % 6);
    std::string text;
    for (std::string& line : lines) {
      line = RandomBytes(random, random() % 10);
      text += line + '\n';
    }
    const LineStore store = SplitLines(text);
    ASSERT_EQ(store.Count(), static_cast<std::int32_t>(lines.size()));
    for (const codec::Charset charset : kCharsets) {
      std::vector<QString> shown;
      for (const std::string& line : lines) shown.push_back(Shown(charset, line));
      for (int query = 0; query < 6; ++query) {
        const QString needle = RandomNeedle(random, charset, lines[random() % lines.size()]);
        if (needle.contains(QChar(0xFFFD))) continue;
        const std::optional<std::string> bytes = codec::Encode(charset, needle);
        if (!bytes) continue;
        SearchRequest request;
        request.needle = *bytes;
        request.match_case = random() % 2 == 0;
        request.down = random() % 2 == 0;
        request.rule = codec::RuleOf(charset);
        request.from = static_cast<std::int32_t>(random() % lines.size());
        std::int32_t expected = kSearchNotFound;
        for (std::int32_t i = request.from; i >= 0 && i < store.Count();
             i += request.down ? 1 : -1) {
          if (Holds(shown[static_cast<std::size_t>(i)], needle, request.match_case, false)) {
            expected = i;
            break;
          }
        }
        SearchControl control;
        ASSERT_EQ(FindLine(store, request, control, 1 + random() % 3), expected)
            << "round " << round << " charset " << static_cast<int>(charset) << " needle "
            << needle.toStdString() << " from " << request.from << (request.down ? " down" : " up")
            << (request.match_case ? "" : " folding") << " text " << ::testing::PrintToString(text);
        // Type-ahead: a line begins with the typed text where it shows so,
        // its letters always folded.
        const auto line = static_cast<std::size_t>(request.from);
        EXPECT_EQ(StartsWithIgnoringCase(lines[line], *bytes, request.rule),
                  Holds(shown[line], needle, false, true))
            << "type-ahead, charset " << static_cast<int>(charset) << " typed "
            << needle.toStdString() << " line " << ::testing::PrintToString(lines[line]);
      }
    }
  }
}

// Qt 6.4's decoder fails on inputs of 512 MiB and more, so a long text is
// decoded in pieces cut at safe places. With pieces of a few bytes, every
// cut must give the text as one decoding does.
TEST(FoundIsShown, ATextDecodedInPiecesIsTheTextDecodedWhole) {
  std::mt19937 random(24);
  for (int round = 0; round < 1500; ++round) {
    const std::string bytes = RandomBytes(random, 1 + random() % 30);
    const std::size_t piece = 1 + random() % 9;
    for (const codec::Charset charset : kCharsets) {
      const QString whole = codec::Decode(charset, bytes);
      codec::SetDecodePieceForTesting(piece);
      QString pieces;
      try {
        pieces = codec::Decode(charset, bytes);
      } catch (const std::bad_alloc&) {
        pieces = QStringLiteral("(no memory)");
      }
      codec::SetDecodePieceForTesting(0);
      ASSERT_EQ(pieces, whole) << "charset " << static_cast<int>(charset) << " pieces of " << piece
                               << " bytes " << ::testing::PrintToString(bytes);
    }
  }
}

// The real size at which Qt 6.4's decoder gives back nothing: a line of it
// decodes whole. It needs about 2 GiB, so it runs only where that is free.
TEST(FoundIsShown, ALineOfMoreThan512MiBDecodesWhole) {
  constexpr std::size_t kBytes = 536870928 + 16;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::size_t kib = 0;
  std::size_t available = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") available = kib * 1024;
  }
  if (available < 6 * kBytes) {
    GTEST_SKIP() << "needs " << 6 * kBytes / (1 << 20) << " MiB of free memory, "
                 << available / (1 << 20) << " MiB free";
  }
  std::string line(kBytes - 2, 'a');
  line += "\xD6\xD0";
  const QString text = codec::Decode(codec::Charset::kGbk, line);
  ASSERT_EQ(text.size(), static_cast<qsizetype>(kBytes - 1));
  EXPECT_EQ(text.front(), u'a');
  EXPECT_EQ(text.back(), QChar(0x4E2D));
}

}  // namespace
}  // namespace reader::platform
