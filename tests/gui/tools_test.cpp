// The reader's tools on the main window's list, through the real window: the
// context menu and its shortcuts, copy, the find box with its search on a
// thread of its own, the go-to-line box, reading the file again, the tooltip
// of cut rows, and the window kept on the screen.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "BoxPlacement.h"
#include "Codec.h"
#include "Encoding.h"
#include "FindBox.h"
#include "GoToLineBox.h"
#include "ListTools.h"
#include "Notes.h"
#include "ProgramText.h"
#include "form_fixture.h"

namespace reader::testing {
namespace {

using platform::EncodingId;
using tools::FindBox;
using tools::FindQuery;
using tools::GoToLineBox;
using tools::ListTools;

// A program text in code page 936, from UTF-8.
std::string Ansi(const char* utf8) { return codec::FromUtf8(utf8); }

class ToolsTest : public FilesFormTest {
 protected:
  void SetUp() override {
    FilesFormTest::SetUp();
    ShowAndActivate();
    form->ListBox1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->hasFocus(); }));
    tools = form->ListBox1->findChild<ListTools*>();
    ASSERT_NE(tools, nullptr);
  }
  void TearDown() override {
    FindBox::SetShownObserver({});
    FindBox::SetSearchThreads(0);
    GoToLineBox::SetShownObserver({});
    FilesFormTest::TearDown();
  }

  TListBox* List() { return form->ListBox1; }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const ShownBox& box : boxes) texts.push_back(box.text);
    return texts;
  }

  // Answers the next find box as a user would: types the query, clicks
  // 查找下一个, waits for the search to end, then closes the box if it is
  // still open (nothing found). `during` runs right after the click.
  void AnswerFind(const FindQuery& query, std::function<void(FindBox&)> during = {}) {
    FindBox::SetShownObserver([this, query, during](FindBox& box) {
      ++find_boxes;
      EXPECT_EQ(box.windowTitle(), codec::ToUnicode(application->Title()));
      EXPECT_TRUE(platform::ModalScope::RefusesInput(form));  // modal for the whole program
      box.findChild<QLineEdit*>("FindText")->setText(query.text);
      box.findChild<QCheckBox*>("MatchCase")->setChecked(query.match_case);
      box.findChild<QRadioButton*>(query.down ? "Down" : "Up")->setChecked(true);
      QTest::mouseClick(box.findChild<QPushButton*>("FindNext"), Qt::LeftButton);
      if (during) during(box);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !box.Searching(); }, 20000)) << "search ended";
      if (box.isVisible()) box.reject();
    });
  }

  ListTools* tools = nullptr;
  int find_boxes = 0;
};

// Line 2 holds "abc", line 5 "ABC".
const char kLines[] =
    "zero\n"
    "one\n"
    "two abc\n"
    "three\n"
    "four\n"
    "five ABC\n"
    "six\n";

TEST_F(ToolsTest, TheMenuListsTheToolsWithTheirShortcuts) {
  struct Entry {
    const char* text;
    QKeySequence key;
  };
  const Entry entries[] = {
      {"复制", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"查找…", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {"查找下一个", QKeySequence(Qt::Key_F3)},
      {"转到行…", QKeySequence(Qt::CTRL | Qt::Key_G)},
      {"阅读视图", QKeySequence(Qt::CTRL | Qt::Key_R)},
      {"重新读取", QKeySequence(Qt::Key_F5)},
      {"编码", QKeySequence()},
  };
  std::vector<QAction*> shown;
  for (QAction* action : tools->Menu()->actions()) {
    if (!action->isSeparator()) shown.push_back(action);
  }
  ASSERT_EQ(shown.size(), std::size(entries));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i]->text(), QString::fromUtf8(entries[i].text)) << i;
    EXPECT_EQ(shown[i]->shortcut(), entries[i].key) << i;
  }
  QMenu* encodings = shown.back()->menu();
  ASSERT_NE(encodings, nullptr);
  EXPECT_EQ(encodings->actions().size(), 6);  // the encodings, a line, 默认编码
  // Shift+F3 finds upwards and Shift+F10 opens the menu, outside it.
  std::vector<QKeySequence> keys;
  for (QAction* action : List()->actions()) keys.push_back(action->shortcut());
  EXPECT_NE(std::find(keys.begin(), keys.end(), QKeySequence(Qt::SHIFT | Qt::Key_F3)), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), QKeySequence(Qt::SHIFT | Qt::Key_F10)), keys.end());
}

TEST_F(ToolsTest, TheMenuOpensOnARightClickTheMenuKeyAndShiftF10) {
  Load("lines.txt", kLines);
  // Shift+F10 first: offscreen, a popup takes the window's activation with
  // it, and the shortcut needs the window active; the others are the
  // platform's events, sent as it sends them.
  const std::function<void()> ways[] = {
      [&] { QTest::keyClick(List(), Qt::Key_F10, Qt::ShiftModifier); },
      [&] {
        // Below the last row, where a right click selects nothing.
        const QPoint below(20, List()->viewport()->height() - 5);
        QTest::mouseClick(List()->viewport(), Qt::RightButton, {}, below);
        // Offscreen, no platform turns the click into the menu's event: send
        // what it sends.
        QContextMenuEvent event(QContextMenuEvent::Mouse, below,
                                List()->viewport()->mapToGlobal(below));
        QApplication::sendEvent(List()->viewport(), &event);
      },
      [&] {
        const QPoint at = List()->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, List()->mapToGlobal(at));
        QApplication::sendEvent(List(), &event);
      },
  };
  for (std::size_t i = 0; i < std::size(ways); ++i) {
    SCOPED_TRACE(i);
    bool opened = false;
    QTimer::singleShot(0, [&] {
      opened = QApplication::activePopupWidget() == tools->Menu();
      // Nothing is selected and a file was read: 复制 says it has nothing
      // to copy, 重新读取 is there.
      EXPECT_FALSE(tools->Menu()->actions().front()->isEnabled());
      tools->Menu()->close();
    });
    ways[i]();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, 5000)) << "the menu opened";
    // Closed again, its entries' shortcuts work.
    EXPECT_TRUE(tools->Menu()->actions().front()->isEnabled());
  }
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(dir + "/lines.txt"));
  EXPECT_EQ(Items().ItemIndex(), -1);
}

TEST_F(ToolsTest, CopyPutsTheWholeSelectedLineOnTheClipboardInTheListsEncoding) {
  const std::string long_line(5000, 'x');
  // "中文" in UTF-8, then a long ASCII line.
  Load("utf8.txt", "\xE4\xB8\xAD\xE6\x96\x87 <b>\n" + long_line + "\n");
  List()->SetEncoding(EncodingId::kUtf8);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("before"));
  Key(Qt::Key_C, Qt::ControlModifier);  // nothing selected: nothing copied
  EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
  struct Case {
    std::int32_t row;
    QString text;
  };
  const Case cases[] = {{0, QString::fromUtf8("中文 <b>")}, {1, QString::fromStdString(long_line)}};
  for (const Case& c : cases) {
    Items().SetItemIndex(c.row);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), c.text);
    if (clipboard->supportsSelection()) {
      EXPECT_EQ(clipboard->text(QClipboard::Selection), c.text);
    }
  }
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(dir + "/utf8.txt"));
}

TEST_F(ToolsTest, FindSelectsTheNextLineHoldingTheTextInTheChosenDirection) {
  Load("lines.txt", kLines);
  const std::string status = form->StatusBar1->SimpleText();
  struct Case {
    std::int32_t selected;
    const char* text;
    bool match_case;
    bool down;
    std::int32_t found;  // -1: not found
  };
  const Case cases[] = {
      {-1, "abc", false, true, 2},    // nothing selected: from the first line down
      {-1, "abc", false, false, 5},   // nothing selected, up: from the last line
      {2, "abc", false, true, 5},     // from the line after the selection
      {5, "abc", false, false, 2},    // up: from the line before it
      {2, "abc", true, true, -1},     // only "ABC" below, with case
      {5, "ABC", true, false, -1},    // only "abc" above, with case
      {0, "zero", false, true, -1},   // the selected line itself is not looked at
      {6, "six", false, true, -1},    // at the last line, down: nothing below
      {0, "zero", false, false, -1},  // at the first line, up: nothing above
      {0, "six", false, true, 6},     // the last line
      {6, "zero", false, false, 0},   // the first line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.selected) +
                 (c.down ? " down" : " up") + (c.match_case ? " with case" : ""));
    if (c.selected >= 0) {
      Items().SetItemIndex(c.selected);
    } else {
      Load("lines.txt", kLines);
    }
    boxes.clear();
    AnswerFind({QString::fromUtf8(c.text), c.match_case, c.down});
    Key(Qt::Key_F, Qt::ControlModifier);
    if (c.found >= 0) {
      EXPECT_EQ(Items().ItemIndex(), c.found);
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(Items().ItemIndex(), c.selected);
      ASSERT_EQ(boxes.size(), 1u);
      // Lines are left on the other side of the selection: the box offers
      // them (answered 否 here).
      EXPECT_EQ(boxes[0].text,
                Ansi(c.down ? "已到达文件末尾，未找到“" : "已到达文件开头，未找到“") + c.text +
                    Ansi(c.down ? "”。是否从开头继续查找？" : "”。是否从末尾继续查找？"));
      EXPECT_EQ(boxes[0].caption, application->Title());
      EXPECT_FALSE(boxes[0].main_window_takes_input);
    }
  }
  // The list's own selection changes leave the status line as it is.
  EXPECT_EQ(form->StatusBar1->SimpleText(), status);
}

TEST_F(ToolsTest, FindScrollsTheLineFoundIntoView) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += i == 900 ? "needle\n" : "hay\n";
  Load("long.txt", text);
  AnswerFind({QStringLiteral("needle"), false, true});
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(Items().ItemIndex(), 900);
  EXPECT_LE(List()->TopIndex(), 900);
  EXPECT_GT(List()->TopIndex() + List()->viewport()->height() / List()->ItemHeight(), 900);
}

TEST_F(ToolsTest, TextTheEncodingCannotHoldIsToldNotSearched) {
  Load("lines.txt", "a?b\n");
  Items().SetItemIndex(0);
  struct Case {
    EncodingId encoding;
    const char16_t* text;
  };
  // "😀" is no GBK character; the simplified "这" is no Big5 one.
  const Case cases[] = {{EncodingId::kGbk, u"a\U0001F600b"}, {EncodingId::kBig5, u"这"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Info(c.encoding).key);
    List()->SetEncoding(c.encoding);
    boxes.clear();
    Items().SetItemIndex(0);
    AnswerFind({QString::fromUtf16(c.text), false, false});
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Ansi("当前编码无法表示要查找的文字")});
    EXPECT_EQ(Items().ItemIndex(), 0);
  }
}

TEST_F(ToolsTest, F3AndShiftF3RepeatTheLastSearchWithoutTheBox) {
  Load("lines.txt", "abc\nx\nabc\ny\nabc\n");
  // With nothing searched yet, F3 asks what to look for.
  AnswerFind({QStringLiteral("ABC"), false, true});
  Key(Qt::Key_F3);
  EXPECT_EQ(find_boxes, 1);
  EXPECT_EQ(Items().ItemIndex(), 0);
  struct Step {
    int key;
    Qt::KeyboardModifiers held;
    std::int32_t selected;
    std::size_t boxes_shown;
  };
  const Step steps[] = {
      {Qt::Key_F3, Qt::NoModifier, 2, 0},    {Qt::Key_F3, Qt::NoModifier, 4, 0},
      {Qt::Key_F3, Qt::NoModifier, 4, 1},  // not found below the last match
      {Qt::Key_F3, Qt::ShiftModifier, 2, 1}, {Qt::Key_F3, Qt::ShiftModifier, 0, 1},
      {Qt::Key_F3, Qt::ShiftModifier, 0, 2},
  };
  for (const Step& step : steps) {
    Key(step.key, step.held);
    EXPECT_EQ(Items().ItemIndex(), step.selected);
    EXPECT_EQ(boxes.size(), step.boxes_shown);
  }
  EXPECT_EQ(find_boxes, 1);  // F3 never showed the box again
  // The box offers the last search again.
  FindBox::SetShownObserver([&](FindBox& box) {
    EXPECT_EQ(box.findChild<QLineEdit*>("FindText")->text(), QStringLiteral("ABC"));
    EXPECT_FALSE(box.findChild<QCheckBox*>("MatchCase")->isChecked());
    box.reject();
  });
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(dir + "/lines.txt"));
}

// 64 MiB of lines without the text looked for, read through the window, line
// 10 selected; searches use one thread.
class LargeFileTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    const std::string line(63, 'h');
    {
      std::ofstream out(dir + "/large.txt", std::ios::binary);
      for (int i = 0; i < (1 << 20); ++i) out << line << '\n';
    }
    answers.emplace_back(dir + "/large.txt");
    Click(form->Button1);
    List()->setFocus();
    ASSERT_EQ(Items().Count(), 1 << 20);
    Items().SetItemIndex(10);
    FindBox::SetSearchThreads(1);
  }
};

TEST_F(LargeFileTest, ACancelledSearchLeavesTheSelection) {
  bool stayed_open = false;
  AnswerFind({QStringLiteral("needle"), false, true}, [&](FindBox& box) {
    ASSERT_TRUE(box.Searching());
    // Esc, as the user presses it while the search runs.
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.Searching());
    stayed_open = box.isVisible();
  });
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(Items().ItemIndex(), 10);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LargeFileTest, EscStopsARepeatedSearchBeforeItsBoxShows) {
  AnswerFind({QStringLiteral("needle"), false, true});
  Key(Qt::Key_F, Qt::ControlModifier);  // searched once: not found
  ASSERT_EQ(boxes.size(), 1u);
  Items().SetItemIndex(10);
  // Esc reaches the window while F3's search runs, before any box shows;
  // the window refuses other input meanwhile.
  bool typed = false;
  List()->OnClick = [&] { typed = true; };
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form; }, 5000));
  QTimer::singleShot(0, [&] {
    QTest::keyClick(List(), Qt::Key_Down);
    QTest::keyClick(List(), Qt::Key_Escape);
  });
  QTest::keyClick(List(), Qt::Key_F3);
  EXPECT_EQ(Items().ItemIndex(), 10);
  EXPECT_FALSE(typed);
  EXPECT_EQ(boxes.size(), 1u);  // no "not found": the search did not end by itself
  List()->OnClick = nullptr;
}

TEST_F(ToolsTest, GoToLineSelectsTheLineAsPeopleCountLines) {
  const std::string status = form->StatusBar1->SimpleText();
  struct Case {
    const char* typed;
    std::int32_t selected;  // -1: the message
  };
  const Case cases[] = {{"1", 0},    {"131", 130}, {"0", -1},
                        {"132", -1}, {"", -1},     {"99999999999999999999999", -1},
                        {"65", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.clear();
    Items().SetItemIndex(3);
    bool closed = false;
    GoToLineBox::SetShownObserver([&](GoToLineBox& box) {
      auto* number = box.findChild<QLineEdit*>("LineNumber");
      EXPECT_EQ(number->text(), QStringLiteral("4"));  // the selected line's number
      number->setText(QString::fromUtf8(c.typed));
      QTest::mouseClick(box.findChild<QPushButton*>("Ok"), Qt::LeftButton);
      closed = !box.isVisible();
      if (!closed) box.reject();
    });
    Key(Qt::Key_G, Qt::ControlModifier);
    if (c.selected >= 0) {
      EXPECT_TRUE(closed);
      EXPECT_EQ(Items().ItemIndex(), c.selected);
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_FALSE(closed);
      EXPECT_EQ(Items().ItemIndex(), 3);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{Ansi("行号必须在 1 到 131 之间")});
    }
  }
  EXPECT_EQ(form->StatusBar1->SimpleText(), status);
}

TEST_F(ToolsTest, F5ReadsTheLastFileAgainThroughTheReadFileCommand) {
  // Before any file was read: nothing.
  Key(Qt::Key_F5);
  EXPECT_EQ(Items().Count(), 131);
  EXPECT_TRUE(offered.empty());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(form->StatusBar1->SimpleText(), "");

  const std::string path = Load("grows.txt", "one\n");
  Write("grows.txt", "one\ntwo\n");
  Key(Qt::Key_F5);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(path));
  EXPECT_EQ(offered.size(), 1u);  // the dialog was not shown again

  // The file gone: the command's own error, lines and status line kept.
  Items().SetItemIndex(1);
  std::filesystem::remove(path);
  Key(Qt::Key_F5);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("Cannot open file \"" + path + "\".", 0), 0u) << boxes[0].text;
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Items().ItemIndex(), 1);
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(path));

  // Back again: read as after the dialog, the next dialog offers the path.
  Write("grows.txt", "three\n");
  Key(Qt::Key_F5);
  EXPECT_EQ(ListLines(), std::vector<std::string>{"three"});
  Click(form->Button1);  // cancelled
  EXPECT_EQ(offered.back(), path);
}

TEST_F(ToolsTest, TheTooltipShowsTheWholeTextOfACutRowOnly) {
  const std::string cut = "<b>" + std::string(300, 'w') + " end";
  Load("tips.txt", "short\n" + cut + "\n");
  const int row_height = List()->ItemHeight();
  const auto hover = [&](int row) {
    const QPoint at(10, row * row_height + row_height / 2);
    QHelpEvent event(QEvent::ToolTip, at, List()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(List()->viewport(), &event);
  };
  EXPECT_FALSE(List()->RowCut(0));
  EXPECT_TRUE(List()->RowCut(1));
  hover(1);
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000)) << "tooltip shown";
  // The tip escapes the text: the markup in the line shows as typed.
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;b&gt;")))
      << QToolTip::text().toStdString();
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("end")));
  hover(0);
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000)) << "tooltip gone";
  hover(5);  // below the last row
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST(TipText, IsBoundedAndBrokenIntoLinesOfTheWidth) {
  const QFont font = QToolTip::font();
  const QFontMetrics metrics(font);
  const int width = metrics.averageCharWidth() * 40;
  struct Case {
    QString line;
    bool more;
    bool cut;
  };
  const Case cases[] = {
      {QString(100, QLatin1Char('a')), false, false},
      {QString::fromUtf8("日本 中文 ").repeated(30), false, false},
      {QString(ListTools::kTipCharacters + 500, QLatin1Char('b')), false, true},
      {QStringLiteral("short"), true, true},  // the line went on beyond what was decoded
  };
  for (const Case& c : cases) {
    const QString tip = ListTools::TipText(c.line, c.more, font, width);
    QString joined = tip;
    joined.remove(QLatin1Char('\n'));
    EXPECT_EQ(joined.endsWith(QChar(0x2026)), c.cut);
    if (c.cut) joined.chop(1);
    EXPECT_TRUE(c.line.startsWith(joined));
    EXPECT_LE(joined.size(), ListTools::kTipCharacters);
    for (const QString& piece : tip.split(QLatin1Char('\n'))) {
      EXPECT_LE(metrics.horizontalAdvance(piece.trimmed()), width + 1) << piece.toStdString();
    }
  }
}

TEST(Placement, AWindowPartlyOffTheScreenMovesJustEnoughOntoIt) {
  const QRect area(0, 0, 1280, 1024);
  struct Case {
    QRect frame;
    QPoint place;
  };
  const Case cases[] = {
      {{255, 161, 449, 497}, {255, 161}},   // on the screen: stays
      {{1000, 161, 449, 497}, {831, 161}},  // off the right edge
      {{255, 800, 449, 497}, {255, 527}},   // off the bottom
      {{-20, -5, 449, 497}, {0, 0}},        // off the top-left
      {{255, 161, 1400, 1100}, {0, 0}},     // larger than the screen: its corner on it
      {{512, 362, 896, 966}, {384, 58}},    // twice the size, from its designed place
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::TForm::OnScreen(c.frame, area), c.place)
        << c.frame.x() << "," << c.frame.y();
  }
  // An area that does not start at the origin (a panel at the top or left).
  EXPECT_EQ(platform::TForm::OnScreen({0, 0, 100, 100}, {10, 30, 500, 500}), QPoint(10, 30));
}

// A box's frame as the placer takes it: Qt's, where Qt knows the frame the
// window manager gave; otherwise the main window's margins (here 1 px at the
// sides and the bottom, a title bar of 20) around the box's client.
TEST(BoxFrame, IsQtsWhereQtKnowsItAndTheMainWindowsMarginsOtherwise) {
  const QRect main_client(256, 181, 447, 471);
  const QRect main_frame(255, 161, 449, 492);
  const QRect client(475, 287, 327, 141);
  const QRect framed(474, 267, 329, 162);
  struct Case {
    const char* what;
    QRect qt_frame;
    bool known;
    QRect frame;
  };
  const Case cases[] = {
      {"framed, Qt knows the frame", framed, true, framed},
      {"not framed yet: Qt takes the client for the frame", client, false, framed},
      // Measured while the window manager held the client at the frame's
      // corner: the right size, starting where the client does.
      {"a frame that starts at the client", {475, 287, 329, 162}, false, framed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::KnownFrame(client, c.qt_frame), c.known);
    EXPECT_EQ(platform::BoxFrame(client, c.qt_frame, main_client, main_frame), c.frame);
    // With no main window to go by, Qt's frame is all there is.
    EXPECT_EQ(platform::BoxFrame(client, c.qt_frame, QRect(), QRect()), c.qt_frame);
  }
}

using WindowPlacementTest = FormTest;

TEST_F(WindowPlacementTest, TheWindowLiesWhollyOnTheAvailableScreen) {
  ShowAndActivate();
  const QRect area = form->screen()->availableGeometry();
  const QRect frame = form->frameGeometry();
  SCOPED_TRACE(std::to_string(area.width()) + "x" + std::to_string(area.height()));
  if (area.contains(QRect(QPoint(255, 161), frame.size()))) {
    EXPECT_EQ(frame.topLeft(), QPoint(255, 161));  // the designed place
  } else if (frame.width() <= area.width() && frame.height() <= area.height()) {
    EXPECT_TRUE(area.contains(frame));
  } else {
    EXPECT_EQ(frame.topLeft(), area.topLeft());  // too large: its corner on the screen
  }
  EXPECT_EQ(form->size(), form->DesignedClientSize());
}

// The tools' keys are the window's: with the focus on any button (as after a
// click on 下一个) they run as they do in the list, while Space and Return
// still click the button.
TEST_F(ToolsTest, TheToolsKeysWorkWithTheFocusOnEachButton) {
  const std::string path = Load("keys.txt", kLines);
  QClipboard* clipboard = QGuiApplication::clipboard();
  int go_to_boxes = 0;
  FindBox::SetShownObserver([&](FindBox& box) {
    ++find_boxes;
    box.reject();
  });
  GoToLineBox::SetShownObserver([&](GoToLineBox& box) {
    ++go_to_boxes;
    box.reject();
  });
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers held;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier,
       [&] { return clipboard->text() == QStringLiteral("two abc"); }},
      {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier,
       [&] { return clipboard->text() == QStringLiteral("two abc"); }},
      {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, [&] { return find_boxes == 1; }},
      {"Ctrl+G", Qt::Key_G, Qt::ControlModifier, [&] { return go_to_boxes == 1; }},
      // Nothing searched yet: F3 asks what to look for.
      {"F3", Qt::Key_F3, Qt::NoModifier, [&] { return find_boxes == 1; }},
      {"F5", Qt::Key_F5, Qt::NoModifier, [&] { return Items().Count() == 1; }},
      // The button's own keys click it: 上一个 and 下一个 step and write the
      // status line; the tools' keys leave them alone.
      {"Space", Qt::Key_Space, Qt::NoModifier,
       [&] { return form->StatusBar1->SimpleText() != ReadSuccess(path); }},
      {"Return", Qt::Key_Return, Qt::NoModifier,
       [&] { return form->StatusBar1->SimpleText() != ReadSuccess(path); }},
  };
  for (TButton* button : {form->Button1, form->Button2, form->Button3}) {
    for (const Case& c : cases) {
      const bool clicks = c.key == Qt::Key_Space || c.key == Qt::Key_Return;
      if (clicks && button == form->Button1) continue;  // that one opens the dialog
      SCOPED_TRACE(button->objectName().toStdString() + " " + c.what);
      Load("keys.txt", kLines);  // read again; the status line says so
      ASSERT_EQ(Items().Count(), 7);
      Items().SetItemIndex(2);
      clipboard->setText(QStringLiteral("before"));
      find_boxes = 0;
      go_to_boxes = 0;
      Write("keys.txt", "shorter\n");  // what F5 reads
      button->setFocus();
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return QApplication::activeWindow() == form && button->hasFocus(); }, 5000))
          << "the window active, the button focused";
      QTest::keyClick(button, static_cast<Qt::Key>(c.key), c.held);
      ASSERT_TRUE(QTest::qWaitFor(c.done, 5000)) << c.what << " did its work";
      if (clicks) {
        const std::int32_t step = button == form->Button2 ? 1 : -1;
        EXPECT_EQ(form->StatusBar1->SimpleText(), Position(2 + step, 7));
        EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
        EXPECT_EQ(find_boxes + go_to_boxes, 0);
      }
    }
  }
}

// A right click selects the row under the pointer as a left click does, and
// the menu's 复制 then copies that row; below the last row it selects nothing.
TEST_F(ToolsTest, ARightClickSelectsTheRowUnderThePointerForTheMenu) {
  Load("lines.txt", kLines);
  const std::string status = form->StatusBar1->SimpleText();
  Items().SetItemIndex(1);
  int clicks = 0;
  List()->OnClick = [&] { ++clicks; };
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("before"));
  const int height = List()->ItemHeight();
  struct Case {
    QPoint at;
    std::int32_t selected;
    int clicks;
    QString copied;
  };
  const Case cases[] = {
      {{20, 6 * height + height / 2}, 6, 1, QStringLiteral("six")},
      {{20, 6 * height + 1}, 6, 2, QStringLiteral("six")},  // again: OnClick, as a click
      {{20, List()->viewport()->height() - 2}, 6, 2, QStringLiteral("six")},  // below the rows
      {{20, 2 * height + 1}, 2, 3, QStringLiteral("two abc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.y());
    bool copy_enabled = false;
    QTimer::singleShot(0, [&] {
      QMenu* menu = tools->Menu();
      if (QApplication::activePopupWidget() != menu) return;
      QAction* copy = menu->actions().front();
      copy_enabled = copy->isEnabled();
      menu->setActiveAction(copy);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(List()->viewport(), Qt::RightButton, {}, c.at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, c.at, List()->viewport()->mapToGlobal(c.at));
    QApplication::sendEvent(List()->viewport(), &event);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboard->text() == c.copied; }, 5000))
        << "复制 copied " << c.copied.toStdString();
    EXPECT_TRUE(copy_enabled);
    EXPECT_EQ(Items().ItemIndex(), c.selected);
    EXPECT_EQ(clicks, c.clicks);
  }
  EXPECT_EQ(form->StatusBar1->SimpleText(), status);
  List()->OnClick = nullptr;
}

// The keyboard opens the menu at the selected row while it is in view, and
// at the list's centre otherwise (not at a row far outside the window).
TEST_F(ToolsTest, TheMenuKeyOpensTheMenuAtTheSelectedRowOrTheListsCentre) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
  Load("long.txt", text);
  QWidget* rows = List()->viewport();
  const QPoint centre = rows->mapToGlobal(rows->rect().center());
  struct Case {
    std::int32_t selected;
    int top;
    bool at_row;
  };
  // Nothing selected (as read) first.
  const Case cases[] = {{-1, 0, false}, {3, 0, true}, {900, 0, false}, {899, 890, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    if (c.selected >= 0) Items().SetItemIndex(c.selected);
    List()->SetTopIndex(c.top);
    const QPoint want = c.at_row ? rows->mapToGlobal(List()->RowRect(c.selected).center()) : centre;
    EXPECT_EQ(tools->KeyboardMenuPoint(), want);
  }
  // The Menu key as the platform sends it: at the focus row's rectangle,
  // which lies far below the window for row 900 seen from the top.
  Items().SetItemIndex(900);
  List()->SetTopIndex(0);
  QRect shown;
  QTimer::singleShot(0, [&] {
    if (QApplication::activePopupWidget() == tools->Menu()) shown = tools->Menu()->geometry();
    tools->Menu()->close();
  });
  const QPoint at = List()->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QContextMenuEvent event(QContextMenuEvent::Keyboard, at, List()->mapToGlobal(at));
  QApplication::sendEvent(List(), &event);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isNull(); }, 5000)) << "the menu shown";
  EXPECT_TRUE(QRect(rows->mapToGlobal(QPoint(0, 0)), rows->size()).contains(shown.topLeft()))
      << shown.x() << "," << shown.y();
}

// F5 reads the file again at the same place: the same first visible line and
// the same line selected, as far as the new text reaches.
TEST_F(ToolsTest, F5KeepsTheSelectedLineAndTheFirstVisibleLine) {
  const auto lines = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + "\n";
    return text;
  };
  const std::string path = Load("log.txt", lines(1000));
  const int page = List()->viewport()->height() / List()->ItemHeight();
  ASSERT_GT(page, 5);
  struct Case {
    std::int32_t selected;
    int top;
    int count;  // the lines in the file now
    std::int32_t want_selected;
    int want_top;  // -1: the last page
  };
  const Case cases[] = {
      {520, 500, 1001, 520, 500},  // grown
      {0, 0, 1001, 0, 0},          // the first line is a line too
      {-1, 500, 1000, -1, 500},    // nothing selected: the view alone stays
      {520, 500, 600, 520, 500},   // shorter, both still there
      {520, 500, 510, 509, -1},    // cut above the selection: its last line
      {520, 500, 5, 4, 0},         // a few lines, all in view
      {3, 0, 0, -1, 0},            // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " lines");
    Load("log.txt", lines(1000));  // nothing selected
    if (c.selected >= 0) Items().SetItemIndex(c.selected);
    List()->SetTopIndex(c.top);
    ASSERT_EQ(List()->TopIndex(), c.top);
    Write("log.txt", lines(c.count));
    Key(Qt::Key_F5);
    ASSERT_EQ(Items().Count(), c.count);
    EXPECT_EQ(Items().ItemIndex(), c.want_selected);
    const int want_top = c.want_top >= 0 ? c.want_top : c.count - page;
    EXPECT_EQ(List()->TopIndex(), want_top);
    EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(path));
  }
}

// Full-width digits, as a Chinese input method types them, are digits.
TEST_F(ToolsTest, GoToLineTakesFullWidthDigits) {
  struct Case {
    const char* typed;
    std::int32_t selected;  // -1: the message
  };
  const Case cases[] = {{"６５", 64}, {"１３１", 130}, {"1３", 12}, {"０", -1}, {"１３２", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.clear();
    Items().SetItemIndex(3);
    QString shown;
    GoToLineBox::SetShownObserver([&](GoToLineBox& box) {
      auto* number = box.findChild<QLineEdit*>("LineNumber");
      number->clear();
      // Committed by an input method: through the box's validator.
      QInputMethodEvent typed;
      typed.setCommitString(QString::fromUtf8(c.typed));
      QApplication::sendEvent(number, &typed);
      shown = number->text();
      QTest::mouseClick(box.findChild<QPushButton*>("Ok"), Qt::LeftButton);
      if (box.isVisible()) box.reject();
    });
    Key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(shown, QString::fromUtf8(c.typed));
    if (c.selected >= 0) {
      EXPECT_EQ(Items().ItemIndex(), c.selected);
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(Items().ItemIndex(), 3);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{Ansi("行号必须在 1 到 131 之间")});
    }
  }
}

// The menu's entries are enabled when they would do something: 复制 with any
// line selected (the first one too), 转到行… with any line, 重新读取 once a
// file was read.
TEST_F(ToolsTest, TheMenusEntriesAreEnabledWhenTheyWouldDoSomething) {
  const auto entry = [&](const char* text) -> QAction* {
    for (QAction* action : tools->Menu()->actions()) {
      if (action->text() == QString::fromUtf8(text)) return action;
    }
    return nullptr;
  };
  struct Case {
    const char* file;  // nullptr: the program's own lines
    std::int32_t selected;
    bool copy, go_to, reload;
  };
  const Case cases[] = {
      {nullptr, 0, true, true, false}, {"a\nb\n", 0, true, true, true},
      {"a\nb\n", 1, true, true, true}, {"a\nb\n", -1, false, true, true},
      {"", -1, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file != nullptr ? c.file : "(own lines)") + " selected " +
                 std::to_string(c.selected));
    if (c.file != nullptr) Load("menu.txt", c.file);  // nothing selected
    if (c.selected >= 0) Items().SetItemIndex(c.selected);
    std::optional<std::vector<bool>> states;
    QTimer::singleShot(0, [&] {
      if (QApplication::activePopupWidget() == tools->Menu()) {
        states = {entry("复制")->isEnabled(), entry("转到行…")->isEnabled(),
                  entry("重新读取")->isEnabled()};
      }
      tools->Menu()->close();
    });
    tools->ShowMenu(List()->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(states.has_value()) << "the menu shown";
    EXPECT_EQ(*states, (std::vector<bool>{c.copy, c.go_to, c.reload}));
  }
  // On the empty list Ctrl+G shows no box either. (Offscreen, the popup
  // took the window's activation with it.)
  form->activateWindow();
  List()->setFocus();
  bool asked = false;
  GoToLineBox::SetShownObserver([&](GoToLineBox& box) {
    asked = true;
    box.reject();
  });
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_FALSE(asked);
}

// A line that cannot be decoded whole (memory) is not copied in part: a note
// says so and the clipboard keeps what it held.
TEST_F(ToolsTest, ALineThatCannotBeDecodedWholeLeavesTheClipboardAsItWas) {
  Load("lines.txt", kLines);
  Items().SetItemIndex(5);
  QClipboard* clipboard = QGuiApplication::clipboard();
  const std::function<QString(const TListBox&, std::int32_t)> readers[] = {
      [](const TListBox&, std::int32_t) -> QString { throw std::bad_alloc(); },
      // What Qt's decoder gives past its limit: nothing, with no error.
      [](const TListBox&, std::int32_t) { return QString(); },
  };
  for (const auto& reader : readers) {
    boxes.clear();
    clipboard->setText(QStringLiteral("before"));
    ListTools::SetLineReader(reader);
    Key(Qt::Key_C, Qt::ControlModifier);
    ListTools::SetLineReader({});
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Ansi("内存不足，无法复制这一行。")});
    EXPECT_FALSE(boxes.empty() || boxes[0].main_window_takes_input);
  }
  // An empty line copies as empty, with no note.
  Load("empty-line.txt", "\nx\n");
  Items().SetItemIndex(0);
  boxes.clear();
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QString());
  EXPECT_TRUE(boxes.empty());
}

// While a box of the program is open no tool runs, whatever asks for it.
TEST_F(ToolsTest, NoToolRunsWhileABoxIsOpen) {
  const std::string path = Load("lines.txt", kLines);
  Items().SetItemIndex(2);
  Write("lines.txt", "changed\n");
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("before"));
  int shown = 0;
  FindBox::SetShownObserver([&](FindBox& box) {
    ++shown;
    box.reject();
  });
  GoToLineBox::SetShownObserver([&](GoToLineBox& box) {
    ++shown;
    box.reject();
  });
  QTimer::singleShot(0, [&] {
    if (QApplication::activePopupWidget() == tools->Menu()) ++shown;
    tools->Menu()->close();
  });
  {
    platform::ModalScope box;  // as while a box runs its loop
    tools->Copy();
    tools->Find();
    tools->FindNext(true);
    tools->GoToLine();
    tools->ReadAgain();
    tools->ShowMenu(List()->mapToGlobal(QPoint(10, 10)));
    const QPoint row(20, List()->ItemHeight() * 5 + 1);
    QTest::mousePress(List()->viewport(), Qt::RightButton, {}, row);
    QTest::mouseRelease(List()->viewport(), Qt::RightButton, {}, row);
  }
  DeliverPending();
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
  EXPECT_EQ(Items().Count(), 7);
  EXPECT_EQ(Items().ItemIndex(), 2);
  EXPECT_EQ(form->StatusBar1->SimpleText(), ReadSuccess(path));
}

// A tooltip cut at its length never ends inside a character of two UTF-16
// units (an emoji), wherever the cut falls.
TEST(TipText, IsNeverCutInsideASurrogatePair) {
  const QFont font = QToolTip::font();
  const int width = QFontMetrics(font).averageCharWidth() * 40;
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  for (const int before :
       {ListTools::kTipCharacters - 2, ListTools::kTipCharacters - 1, ListTools::kTipCharacters}) {
    SCOPED_TRACE(before);
    const QString line = QString(before, QLatin1Char('a')) + emoji + QStringLiteral("tail");
    QString tip = ListTools::TipText(line, false, font, width);
    tip.remove(QLatin1Char('\n'));
    ASSERT_TRUE(tip.endsWith(QChar(0x2026)));
    tip.chop(1);
    EXPECT_TRUE(QStringView(tip).isValidUtf16());
    EXPECT_TRUE(line.startsWith(tip));
    EXPECT_LE(tip.size(), ListTools::kTipCharacters);
  }
}

}  // namespace
}  // namespace reader::testing
