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
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "EncodingChoice.h"
#include "Guard.h"
#include "Settings.h"
#include "TListBox.h"
#include "form_fixture.h"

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
  EXPECT_EQ(list->TextEncoding(), EncodingId::kGbk);
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(access, nullptr);
  EXPECT_NE(access->child(0)->text(QAccessible::Name), QString::fromUtf8(utf8[0]));
  EXPECT_NE(Picture(list), Picture(reference));

  list->SetEncoding(EncodingId::kUtf8);
  EXPECT_EQ(list->TextEncoding(), EncodingId::kUtf8);
  EXPECT_EQ(Picture(list), Picture(reference));
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(access->child(row)->text(QAccessible::Name), QString::fromUtf8(utf8[row]));
    EXPECT_EQ(list->LineText(row), QString::fromUtf8(utf8[row]));
    // The bytes, their split and the selection stay as they were.
    EXPECT_EQ(list->Items().Strings(row), utf8[row]);
  }
  EXPECT_EQ(list->Items().Count(), 3);
  EXPECT_EQ(list->Items().ItemIndex(), 2);
  EXPECT_EQ(list->LineText(3), QString());
  EXPECT_EQ(list->LineText(-1), QString());

  // Back to code page 936, the picture of before.
  list->SetEncoding(EncodingId::kGbk);
  EXPECT_NE(Picture(list), Picture(reference));
  EXPECT_EQ(list->LineText(1), QStringLiteral("plain ascii"));
}

TEST_F(EncodedListTest, ALongLineIsCutOnACharacterButCopiedWhole) {
  // 3000 times "中" in UTF-8 (three bytes each), then an end that no row shows.
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "\xE4\xB8\xAD";
  line += "end";
  list->Items().ReplaceAll(std::vector<std::string>{line});
  list->SetEncoding(EncodingId::kUtf8);
  const QString whole = list->LineText(0);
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
  EXPECT_EQ(list->TextEncoding(), EncodingId::kUtf8);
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
  EXPECT_EQ(list.TextEncoding(), EncodingId::kGbk);
  EXPECT_FALSE(std::filesystem::exists(file));
  list.Items().LoadFromFile(utf8_file.string());
  EXPECT_EQ(list.TextEncoding(), EncodingId::kGbk);
  QMenu* menu = MakeEncodingMenu(list, reader::Form1);
  menu->actions()[2]->trigger();  // UTF-8
  EXPECT_EQ(list.TextEncoding(), EncodingId::kUtf8);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(settings::FileChoice(utf8_file.string()), EncodingId::kUtf8);
  application.reset();

  // The next start: the program's own lines are code page 936 text and show
  // as such; the file shows in the choice remembered for it.
  application = start({});
  EXPECT_EQ(reader::Form1->ListBox1->TextEncoding(), EncodingId::kGbk);
  EXPECT_EQ(reader::Form1->ListBox1->FileEncoding(), EncodingId::kGbk);
  reader::Form1->ListBox1->Items().LoadFromFile(utf8_file.string());
  EXPECT_EQ(reader::Form1->ListBox1->TextEncoding(), EncodingId::kUtf8);
  EXPECT_EQ(reader::Form1->ListBox1->LineText(0), QString::fromUtf8("中"));
  application.reset();

  application = start({"--encoding=big5", utf8_file.string()});
  reader::Form1->ListBox1->Items().LoadFromFile(utf8_file.string());
  EXPECT_EQ(reader::Form1->ListBox1->TextEncoding(), EncodingId::kBig5);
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
    EXPECT_EQ(list.TextEncoding(), EncodingId::kGbk);
    EXPECT_EQ(program.Checked(), EncodingId::kGbk);
    EXPECT_FALSE(program.Action("Encoding_utf-8")->isEnabled());
    for (std::int32_t row = 0; row < rows; ++row) ASSERT_EQ(list.LineText(row), shown[row]) << row;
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
  EXPECT_EQ(list.LineText(0), QString::fromUtf8("中文"));
  list.Items().LoadFromFile(gbk.path);
  EXPECT_EQ(list.TextEncoding(), EncodingId::kGbk);
  EXPECT_EQ(list.LineText(0), QString::fromUtf8("中文"));
  EXPECT_EQ(program.Checked(), EncodingId::kGbk);
  list.Items().LoadFromFile(utf8.path);
  EXPECT_EQ(list.LineText(0), QString::fromUtf8("中文"));
  EXPECT_EQ(program.Checked(), EncodingId::kUtf8);

  // The command line's choice for its file: shown and checked, not stored.
  CommandLine line = ParseCommandLine({"--encoding=big5", big5.path});
  UseStartEncoding(line);
  list.Items().LoadFromFile(big5.path);
  EXPECT_EQ(list.LineText(0), QString::fromUtf8("中文"));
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

}  // namespace
}  // namespace reader::platform
