// The reader's tools on the main window's list, through the real window: the
// context menu and its shortcuts, copy, the find box with its search on a
// thread of its own, the go-to-line box, reading the file again, the tooltip
// of cut rows, and the window kept on the screen.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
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
#include <optional>
#include <string>
#include <vector>

#include "Boxes.h"
#include "Codec.h"
#include "Encoding.h"
#include "FindBox.h"
#include "GoToLineBox.h"
#include "ListTools.h"
#include "form_fixture.h"

namespace reader::testing {
namespace {

using platform::EncodingId;
using platform::FindBox;
using platform::FindQuery;
using platform::GoToLineBox;
using platform::ListTools;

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
  // A key pressed in the list, once the window is active again after a box
  // (activation comes back through the window system).
  void Key(int key, Qt::KeyboardModifiers held = Qt::NoModifier) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activeWindow() == form && List()->hasFocus(); }, 5000))
        << "the window active, the list focused";
    QTest::keyClick(List(), static_cast<Qt::Key>(key), held);
  }
  // Loads `bytes` as the file `name` through the read-file command.
  std::string Load(const std::string& name, const std::string& bytes) {
    const std::string path = Write(name, bytes);
    answers.emplace_back(path);
    Click(form->Button1);
    List()->setFocus();  // the tools' keys work in the list
    return path;
  }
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
  EXPECT_EQ(encodings->actions().size(), 4);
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
        QTest::mouseClick(List()->viewport(), Qt::RightButton, {}, QPoint(20, 5));
        // Offscreen, no platform turns the click into the menu's event: send
        // what it sends.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 5),
                                List()->viewport()->mapToGlobal(QPoint(20, 5)));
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
      EXPECT_EQ(boxes[0].text, Ansi("找不到“") + c.text + Ansi("”"));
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

}  // namespace
}  // namespace reader::testing
