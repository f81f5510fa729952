// The find box and the repeated find (F3) through the real window, on
// searches a test holds at their start for as long as it likes: what the
// program does with keys, drops and the session's end while a search runs,
// the boxes' progress and how they close, going on from the other end, the
// line found shown with context, and the boxes' texts as the user typed them.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BoxPlacement.h"
#include "CommandGate.h"
#include "CommandLine.h"
#include "Encoding.h"
#include "FindBox.h"
#include "GoToLineBox.h"
#include "MessageBox.h"
#include "ModalScope.h"
#include "Notes.h"
#include "ProgramText.h"
#include "drag_drop.h"
#include "form_fixture.h"
#include "search.h"
#include "search_run.h"

namespace reader::testing {
namespace {

using platform::ModalScope;
using platform::ProgramText;
using reader::SearchRun;
using tools::FindBox;
using tools::FindQuery;
using tools::GoToLineBox;

// Holds the first search at its start until released or cancelled; any later
// one (which a fault would start under the first) runs at once. Counts them.
class HeldSearches {
 public:
  HeldSearches() {
    SearchRun::SetHoldSeam([this](SearchControl& control) {
      control.bytes_done.store(bytes_done_, std::memory_order_relaxed);
      if (++entered_ > 1) return;
      // Let go by itself after a while, so that a test whose box never comes
      // to cancel it fails on what it expects instead of hanging.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!released_ && !control.cancel.load(std::memory_order_relaxed) &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~HeldSearches() { SearchRun::SetHoldSeam({}); }
  HeldSearches(const HeldSearches&) = delete;
  HeldSearches& operator=(const HeldSearches&) = delete;

  // The work each held search says it has done, in bytes.
  void SayDone(std::uint64_t bytes) { bytes_done_ = bytes; }
  int Entered() const { return entered_; }
  void Release() { released_ = true; }

 private:
  std::atomic<std::uint64_t> bytes_done_{0};
  std::atomic<int> entered_{0};
  std::atomic<bool> released_{false};
};

class FindBoxTest : public FilesFormTest {
 protected:
  void SetUp() override {
    FilesFormTest::SetUp();
    ShowAndActivate();
    platform::SetTextBoxHook([this](const QString& text, const QString&, unsigned flags) {
      texts.push_back(text);
      return (flags & platform::kMbYesNo) != 0 ? answer : platform::kIdOk;
    });
  }
  void TearDown() override {
    FindBox::SetShownObserver({});
    GoToLineBox::SetShownObserver({});
    platform::SetTextBoxHook({});
    platform::SetTextBoxShownObserver({});
    FilesFormTest::TearDown();
  }

  TListBox* List() { return form->ListBox1; }
  // Searches once through the box, so that F3 has a search to repeat.
  void FindOnce(const QString& text, bool down = true) {
    FindBox::SetShownObserver([text, down](FindBox& box) {
      box.findChild<QLineEdit*>("FindText")->setText(text);
      box.findChild<QRadioButton*>(down ? "Down" : "Up")->setChecked(true);
      QTest::mouseClick(box.findChild<QPushButton*>("FindNext"), Qt::LeftButton);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !box.Searching(); }, 20000)) << "search ended";
      if (box.isVisible()) box.reject();
    });
    Key(Qt::Key_F, Qt::ControlModifier);
    FindBox::SetShownObserver({});
  }
  // Presses F3 with the search held; `during` runs inside the repeat once
  // the search is held, and the search is let go after it. `before` runs
  // just before the key, with no event handled in between.
  void RepeatHeld(HeldSearches& held, const std::function<void()>& during,
                  const std::function<void()>& before = {}) {
    // Ready first: the timer must first fire inside the repeat's loop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activeWindow() == form && List()->hasFocus(); }, 5000))
        << "the window active, the list focused";
    QTimer::singleShot(0, form, [&] {
      EXPECT_TRUE(QTest::qWaitFor([&] { return held.Entered() > 0; }, 5000)) << "search held";
      during();
      held.Release();
    });
    if (before) before();
    QTest::keyClick(List(), Qt::Key_F3);
  }

  std::vector<QString> texts;  // the Unicode boxes shown, in turn
  int answer = platform::kIdNo;
};

const char kLines[] = "zero\none abc\ntwo\nthree abc\nfour\n";

TEST_F(FindBoxTest, NoCommandRunsWhileARepeatedSearchIsHeld) {
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers held;
  };
  int go_to_boxes = 0;
  int find_boxes = 0;
  GoToLineBox::SetShownObserver([&](GoToLineBox& box) {
    ++go_to_boxes;
    box.reject();
  });
  const Case cases[] = {
      {"F5", Qt::Key_F5, Qt::NoModifier},          {"Ctrl+G", Qt::Key_G, Qt::ControlModifier},
      {"Ctrl+F", Qt::Key_F, Qt::ControlModifier},  {"F3", Qt::Key_F3, Qt::NoModifier},
      {"Shift+F3", Qt::Key_F3, Qt::ShiftModifier},
  };
  const std::string path = Load("lines.txt", kLines);
  FindOnce(QStringLiteral("abc"));
  ASSERT_EQ(Items().ItemIndex(), 1);
  Write("lines.txt", "changed\n");  // what F5 would read
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Items().SetItemIndex(1);
    HeldSearches held;
    FindBox::SetShownObserver([&](FindBox& box) {
      ++find_boxes;
      box.reject();
    });
    bool open = true;
    RepeatHeld(held, [&] {
      open = platform::CommandsOpen();
      QTest::keyClick(List(), c.key, c.held);
      QApplication::processEvents();
      EXPECT_EQ(ListLines().size(), 5u) << "the lines changed under the search";
    });
    EXPECT_FALSE(open) << "commands open while the search ran";
    EXPECT_EQ(held.Entered(), 1) << "a second search started";
    EXPECT_EQ(go_to_boxes, 0);
    EXPECT_EQ(find_boxes, 0);
    EXPECT_EQ(Items().ItemIndex(), 3) << "the repeat found the next line";
    EXPECT_EQ(ListLines().size(), 5u);
    EXPECT_EQ(SearchRun::Running(), 0);
    EXPECT_TRUE(platform::CommandsOpen());
  }
  // Once the search has ended, the keys work again.
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(go_to_boxes, 1);
  Key(Qt::Key_F5);
  EXPECT_EQ(ListLines(), std::vector<std::string>{"changed"});
}

TEST_F(FindBoxTest, AFileDroppedJustBeforeARepeatIsNotReadUnderTheSearch) {
  Load("lines.txt", kLines);
  FindOnce(QStringLiteral("abc"));
  const std::string other = Write("other.txt", "other\n");
  application->SetFileOpener(&ReadFileInMainWindow);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
  HeldSearches held;
  // The drop is taken at once and read from the loop: the first loop to run
  // is the repeat's.
  bool dropped = false;
  RepeatHeld(
      held,
      [&] {
        QApplication::processEvents();
        EXPECT_EQ(ListLines().size(), 5u) << "the dropped file replaced the lines under the search";
      },
      [&] { dropped = Drop(form, data); });
  EXPECT_TRUE(dropped);
  EXPECT_EQ(ListLines().size(), 5u);
  EXPECT_EQ(Items().ItemIndex(), 3);
  EXPECT_EQ(SearchRun::Running(), 0);
}

TEST_F(FindBoxTest, TheSessionsEndStopsAHeldRepeat) {
  Load("lines.txt", kLines);
  FindOnce(QStringLiteral("abc"));
  HeldSearches held;
  bool stopped = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QApplication::activeWindow() == form && List()->hasFocus(); }, 5000))
      << "the window active, the list focused";
  QTimer::singleShot(0, form, [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.Entered() > 0; }, 5000)) << "search held";
    ModalScope::CloseAll();
    stopped = QTest::qWaitFor([] { return SearchRun::Running() == 0; }, 3000);
    held.Release();  // lets a search that went on end, should it have
  });
  QTest::keyClick(List(), Qt::Key_F3);
  EXPECT_TRUE(stopped) << "the search ended with the session";
  EXPECT_EQ(Items().ItemIndex(), 1) << "a stopped search selects nothing";
  EXPECT_TRUE(texts.empty()) << "nothing told after the session's end";
  EXPECT_FALSE(ModalScope::Any());
}

// 4 MiB of lines without the text looked for.
class LongFindTest : public FindBoxTest {
 protected:
  void SetUp() override {
    FindBoxTest::SetUp();
    std::string text;
    for (int i = 0; i < 65536; ++i) text += std::string(63, 'h') + '\n';
    Load("large.txt", text);
    ASSERT_EQ(Items().Count(), 65536);
    Items().SetItemIndex(10);
  }
  // The bytes a search from line 11 down looks at.
  std::uint64_t BytesBelow() {
    SearchRequest request;
    request.needle = "needle";
    request.from = 11;
    return SearchBytes(Items().Store(), request);
  }
};

TEST_F(LongFindTest, ALongRepeatShowsItsProgressAndItsBoxClosesEveryWay) {
  FindOnce(QStringLiteral("needle"));
  texts.clear();
  struct Case {
    const char* how;
    std::function<void(FindBox&)> close;
  };
  const Case cases[] = {
      {"Esc", [](FindBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
      {"取消", [](FindBox& box) { Click(box.findChild<QPushButton*>("Cancel")); }},
      {"the close button", [](FindBox& box) { box.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Items().SetItemIndex(10);
    HeldSearches held;
    held.SayDone(BytesBelow() / 2);
    int shown = 0;
    int progress = -1;
    bool closed = false;
    FindBox::SetShownObserver([&](FindBox& box) {
      ++shown;
      EXPECT_TRUE(box.Searching());
      EXPECT_TRUE(box.findChild<QWidget*>("Progress")->isVisible());
      progress = box.ProgressShown();
      c.close(box);
      closed = !box.isVisible() && !box.Searching();
    });
    Key(Qt::Key_F3);  // returns once the repeat has ended
    EXPECT_EQ(shown, 1) << "the box shows once the search lasts";
    EXPECT_NEAR(progress, 500, 2) << "half the bytes done";
    EXPECT_TRUE(closed);
    EXPECT_EQ(Items().ItemIndex(), 10);
    EXPECT_TRUE(texts.empty());
    EXPECT_FALSE(ModalScope::Any());
  }
}

TEST_F(LongFindTest, ACancelledSearchLeavesTheFocusInTheTextAndTheButtonFollowsIt) {
  HeldSearches held;
  bool focused = false;
  std::vector<bool> enabled;
  FindBox::SetShownObserver([&](FindBox& box) {
    // The focus is the active window's: the box takes it once it is active,
    // which a loaded machine may tell a moment after it is shown.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box)) << "the find box active";
    auto* text = box.findChild<QLineEdit*>("FindText");
    auto* find = box.findChild<QPushButton*>("FindNext");
    enabled.push_back(find->isEnabled());  // nothing searched yet: no text
    text->setText(QStringLiteral("needle"));
    enabled.push_back(find->isEnabled());
    Click(find);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.Entered() == 1; }, 5000)) << "search held";
    QTest::keyClick(&box, Qt::Key_Escape);
    focused = QTest::qWaitFor(
        [&] { return !box.Searching() && box.isVisible() && text->hasFocus(); }, 5000);
    text->clear();
    enabled.push_back(find->isEnabled());
    box.reject();
  });
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(focused) << "the focus in 查找内容 after the cancel";
  EXPECT_EQ(enabled, (std::vector<bool>{false, true, false}));
}

TEST_F(FindBoxTest, TheEndOffersToGoOnFromTheOtherEnd) {
  Load("lines.txt", kLines);
  struct Case {
    const char* text;
    bool down;
    std::int32_t selected;
    int answer;
    std::int32_t then;          // the selection afterwards
    std::vector<QString> told;  // the boxes shown, in turn
  };
  const auto question = [](const char* text, bool down) {
    return ProgramText(down ? "已到达文件末尾，未找到“" : "已到达文件开头，未找到“") +
           QString::fromUtf8(text) +
           ProgramText(down ? "”。是否从开头继续查找？" : "”。是否从末尾继续查找？");
  };
  const Case cases[] = {
      {"abc", true, 3, platform::kIdYes, 1, {question("abc", true)}},
      {"abc", true, 4, platform::kIdYes, 1, {question("abc", true)}},  // from the last line
      {"abc", true, 3, platform::kIdNo, 3, {question("abc", true)}},
      {"abc", false, 1, platform::kIdYes, 3, {question("abc", false)}},
      {"abc", false, 0, platform::kIdNo, 0, {question("abc", false)}},   // from the first line
      {"zero", true, 0, platform::kIdYes, 0, {question("zero", true)}},  // found where it was
      {"nine", true, 2, platform::kIdYes, 2, {question("nine", true), ProgramText("找不到“nine”")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.down ? " down from " : " up from ") +
                 std::to_string(c.selected));
    Items().SetItemIndex(c.selected);
    texts.clear();
    answer = c.answer;
    FindOnce(QString::fromUtf8(c.text), c.down);
    EXPECT_EQ(Items().ItemIndex(), c.then);
    EXPECT_EQ(texts, c.told);
  }
}

TEST_F(FindBoxTest, ALineFoundShowsWithLinesAroundIt) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += (i == 20 || i == 900 || i == 905) ? "needle\n" : "hay\n";
  Load("long.txt", text);
  const int rows = List()->viewport()->height() / List()->ItemHeight();
  ASSERT_GE(rows, 2 * FindBox::kContextRows + 1) << "the list shows enough rows";
  const auto around = [&](std::int32_t row) {
    const int above = row - List()->TopIndex();
    const int below = List()->TopIndex() + rows - 1 - row;
    return std::min(above, below);
  };
  Items().SetItemIndex(30);
  FindOnce(QStringLiteral("needle"));  // far below: comes into view with context
  EXPECT_EQ(Items().ItemIndex(), 900);
  EXPECT_GE(around(900), FindBox::kContextRows);
  const int top = List()->TopIndex();
  FindOnce(QStringLiteral("needle"));  // already shown with context: no scroll
  EXPECT_EQ(Items().ItemIndex(), 905);
  EXPECT_EQ(List()->TopIndex(), top);
  Items().SetItemIndex(0);
  FindOnce(QStringLiteral("needle"));  // near the top: as much context as there is
  EXPECT_EQ(Items().ItemIndex(), 20);
  EXPECT_GE(around(20), FindBox::kContextRows);
}

TEST_F(FindBoxTest, TheBoxesShowTheTextAsTyped) {
  const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
  const QString cases[] = {QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"ÉME"), nul};
  for (const QString& typed : cases) {
    SCOPED_TRACE(typed.toStdString());
    texts.clear();
    Load("lines.txt", kLines);  // nothing selected: the whole list is searched
    List()->SetEncoding(platform::EncodingId::kUtf8);
    FindOnce(typed);
    EXPECT_EQ(texts, std::vector<QString>{ProgramText("找不到“") + typed + ProgramText("”")});
  }
}

TEST_F(FindBoxTest, TheTextBoxShowsLongTextsWholeOnTheScreen) {
  platform::SetTextBoxHook({});
  platform::SetMessageBoxHook({});
  const QString needle = QString(300, QLatin1Char('x')) + QString(200, QChar(0x4E2D)) + QChar(0) +
                         QString::fromUtf16(u"\U0001F600");
  const QString text = ProgramText("找不到“") + needle + ProgramText("”");
  QString shown;
  bool fits = false;
  platform::SetTextBoxShownObserver([&](QDialog& box) {
    const auto* label = box.findChild<QLabel*>("Text");
    ASSERT_NE(label, nullptr);
    shown = label->text();
    const QRect screen = box.screen()->availableGeometry();
    fits = box.width() <= screen.width() && box.height() <= screen.height();
    for (const QString& line : shown.split(QLatin1Char('\n'))) {
      fits = fits && label->fontMetrics().horizontalAdvance(line) <= label->width();
    }
    QTest::keyClick(&box, Qt::Key_Escape);
  });
  tools::ShowNoteText(text);
  EXPECT_TRUE(fits) << "every line within the box, the box within the screen";
  EXPECT_GT(shown.count(QLatin1Char('\n')), 0) << "broken into lines";
  QString expected = text;
  expected.replace(QChar(0), QChar(0x2400));  // NUL shown as its picture, not cut
  EXPECT_EQ(shown.remove(QLatin1Char('\n')), expected) << "the text whole, no character split";
}

TEST(BoxLines, CutsATextTallerThanTheScreenWithAnEllipsis) {
  const QFont font;
  const QString text = QString(2000, QChar(0x4E2D));
  const QStringList lines = platform::BoxLines(text, font, 200, 5);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
  for (const QString& line : lines) EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 200);
}

}  // namespace
}  // namespace reader::testing

namespace reader::testing {
namespace {

// With 正则表达式 checked the box finds a pattern read by the characters of
// the list's encoding: "." is one Chinese character of two bytes, so
// "a.b" finds "a中b" and "a長b" (GBK) but not "a" + a lone byte + "b" read as
// one byte; F3 then repeats the pattern, not the text.
TEST_F(FindBoxTest, APatternFindsByCharactersAndF3RepeatsIt) {
  Load("pattern.txt",
       "a.b literally\n"
       "axxb\n"
       "a\xD6\xD0"
       "b\n"
       "none\n"
       "a\xE9L"
       "b\n");
  FindBox::SetShownObserver([](FindBox& box) {
    box.findChild<QLineEdit*>("FindText")->setText(QStringLiteral("^a.b$"));
    box.findChild<QCheckBox*>("Regex")->setChecked(true);
    QTest::mouseClick(box.findChild<QPushButton*>("FindNext"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.Searching() && !box.isVisible(); }, 20000))
        << "the box closed on the line found";
  });
  Key(Qt::Key_F, Qt::ControlModifier);
  FindBox::SetShownObserver({});
  EXPECT_EQ(List()->Items().ItemIndex(), 2);
  Key(Qt::Key_F3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->Items().ItemIndex() == 4; }, 20000))
      << "F3 found the pattern's next line";
  Key(Qt::Key_F3, Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->Items().ItemIndex() == 2; }, 20000))
      << "Shift+F3 went back up to the first";
  EXPECT_TRUE(texts.empty()) << texts.front().toStdString();

  // The same text without the check box is a plain text, found only where
  // it stands as typed.
  FindBox::SetShownObserver([](FindBox& box) {
    box.findChild<QLineEdit*>("FindText")->setText(QStringLiteral("a.b"));
    box.findChild<QCheckBox*>("Regex")->setChecked(false);
    box.findChild<QRadioButton*>("Up")->setChecked(true);
    QTest::mouseClick(box.findChild<QPushButton*>("FindNext"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.Searching() && !box.isVisible(); }, 20000))
        << "the box closed on the line found";
  });
  Key(Qt::Key_F, Qt::ControlModifier);
  FindBox::SetShownObserver({});
  EXPECT_EQ(List()->Items().ItemIndex(), 0);
}

// A pattern the program refuses is told in the box, beside the field, and
// searches nothing: no message box, the selection as it was, and the message
// goes once the pattern is edited. A pattern that compiles and matches no
// line is not found like a text.
TEST_F(FindBoxTest, ARefusedPatternIsToldBesideTheFieldAndAPatternNotFoundIsSaid) {
  Load("lines.txt", kLines);
  List()->Items().SetItemIndex(1);
  QString problem;
  QString after_edit = QStringLiteral("unset");
  bool still_open = false;
  FindBox::SetShownObserver([&](FindBox& box) {
    auto* field = box.findChild<QLineEdit*>("FindText");
    field->setText(QStringLiteral("(abc"));
    box.findChild<QCheckBox*>("Regex")->setChecked(true);
    QTest::mouseClick(box.findChild<QPushButton*>("FindNext"), Qt::LeftButton);
    problem = box.PatternProblem();
    still_open = box.isVisible() && !box.Searching();
    field->setText(QStringLiteral("(abc)"));
    after_edit = box.PatternProblem();
    box.reject();
  });
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(problem, ProgramText("正则表达式有误（第 5 个字符）：缺少右括号 )"));
  EXPECT_TRUE(after_edit.isEmpty()) << after_edit.toStdString();
  EXPECT_TRUE(texts.empty()) << "no message box";
  EXPECT_EQ(List()->Items().ItemIndex(), 1);

  FindBox::SetShownObserver([](FindBox& box) {
    box.findChild<QLineEdit*>("FindText")->setText(QStringLiteral("ab{3}"));
    box.findChild<QCheckBox*>("Regex")->setChecked(true);
    QTest::mouseClick(box.findChild<QPushButton*>("FindNext"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.Searching(); }, 20000)) << "search ended";
    box.reject();
  });
  Key(Qt::Key_F, Qt::ControlModifier);
  FindBox::SetShownObserver({});
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], ProgramText("已到达文件末尾，未找到“ab{3}”。是否从开头继续查找？"));
  EXPECT_EQ(List()->Items().ItemIndex(), 1);
}

}  // namespace
}  // namespace reader::testing
