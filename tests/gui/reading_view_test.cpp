// The reading view on the real main window's list: opened from the list's
// shortcut, its wrapped and numbered rows, the current line shared with the
// list both ways, selecting and copying across lines, the filter, and the
// lines of a new file.
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include "Codec.h"
#include "CommandGate.h"
#include "FindBox.h"
#include "GoToLineBox.h"
#include "ListTools.h"
#include "ProgramText.h"
#include "ReadingView.h"
#include "TListBox.h"
#include "TStatusBar.h"
#include "form_fixture.h"
#include "search_run.h"

namespace reader::tools {
// A place in the text as a failed expectation prints it.
void PrintTo(const TextPosition& at, std::ostream* out) {
  *out << "{line " << at.line << ", byte " << at.byte << "}";
}
}  // namespace reader::tools

namespace reader::testing {
namespace {

using platform::EncodingId;
using tools::ReadingView;
using tools::TextPosition;

class ReadingViewTest : public FilesFormTest {
 protected:
  void SetUp() override {
    FilesFormTest::SetUp();
    ShowAndActivate();
    List()->setFocus();
  }
  void TearDown() override {
    ReadingView::SetCopyLimit(std::size_t{256} << 20);
    FilesFormTest::TearDown();
  }
  platform::TListBox* List() { return form->ListBox1; }
  std::string Load(const std::string& name, const std::string& bytes) {
    const std::string path = Write(name, bytes);
    answers.emplace_back(path);
    Click(form->Button1);
    return path;
  }
  // Opens the view as the user does: Ctrl+R on the list.
  ReadingView* Open() {
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form));
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_R, Qt::ControlModifier);
    ReadingView* view = List()->findChild<ReadingView*>();
    EXPECT_NE(view, nullptr) << "Ctrl+R opened no view";
    if (view == nullptr) return nullptr;
    view->resize(420, 300);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view)) << "the view was shown";
    DeliverPending();
    return view;
  }
  // The rows of the screen as (line, text) with the rows of one line joined.
  static std::vector<std::pair<std::int32_t, QString>> ShownLines(ReadingView& view) {
    std::vector<std::pair<std::int32_t, QString>> lines;
    for (const ReadingView::ScreenRow& row : view.ScreenRows()) {
      if (lines.empty() || lines.back().first != row.line) {
        EXPECT_TRUE(row.first) << "line " << row.line << " begins with its numbered row";
        lines.emplace_back(row.line, row.text);
      } else {
        EXPECT_FALSE(row.first);
        lines.back().second += row.text;
      }
    }
    return lines;
  }
};

TEST_F(ReadingViewTest, OpensAtTheSelectedLineTitledByTheFileAndClosesWithCtrlW) {
  ReadingView* poems = Open();
  ASSERT_NE(poems, nullptr);
  EXPECT_EQ(poems->windowTitle(), platform::ProgramText("内置诗歌") + " - Reader");
  QTest::keyClick(poems, Qt::Key_W, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->findChild<ReadingView*>() == nullptr; }))
      << "Ctrl+W closed the view";

  Load("a <b>name<i>.txt", "one\ntwo\nthree\nfour\n");
  Items().SetItemIndex(2);
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->windowTitle(), QStringLiteral("a <b>name<i>.txt - Reader"));
  EXPECT_EQ(view->CurrentLine(), 2);
  EXPECT_EQ(view->RowCount(), 4);
  // Opening again brings the same view to the selected line.
  Items().SetItemIndex(0);
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(List()->findChildren<ReadingView*>().size(), 1);
  EXPECT_EQ(view->CurrentLine(), 0);
}

TEST_F(ReadingViewTest, ItsSizeIsRememberedFromOneViewToTheNext) {
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  view->resize(517, 333);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->size() == QSize(517, 333); })) << "resized";
  view->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->findChild<ReadingView*>() == nullptr; }))
      << "the view closed";
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_R, Qt::ControlModifier);
  view = List()->findChild<ReadingView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), QSize(517, 333));
}

TEST_F(ReadingViewTest, EveryLineShowsWholeAndNumberedWrappedOrNot) {
  struct Case {
    const char* name;
    EncodingId encoding;
    std::string bytes;
  };
  const std::string wide(300, 'w');
  const Case cases[] = {
      {"ascii", EncodingId::kGbk, "plain text"},
      {"gbk", EncodingId::kGbk, "\xD6\xD0\xCE\xC4 \xE9L\xE9l"},
      {"gb18030 four-byte", EncodingId::kGb18030,
       "a\x90\x30\x81\x30"
       "b\x81\x30\x81\x30"},
      {"utf-8", EncodingId::kUtf8, "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 z"},
      {"wider than the window", EncodingId::kGbk, wide},
      {"empty", EncodingId::kGbk, ""},
  };
  std::string text;
  for (const Case& c : cases) text += c.bytes + "\n\n";
  Load("table.txt", text);
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  view->resize(420, 800);
  DeliverPending();
  for (const Case& c : cases) {
    List()->SetEncoding(c.encoding);
    for (const bool wrap : {true, false}) {
      view->SetWrapping(wrap);
      const std::vector<std::pair<std::int32_t, QString>> shown = ShownLines(*view);
      ASSERT_EQ(shown.size(), 2 * std::size(cases)) << c.name;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].first, static_cast<std::int32_t>(i)) << "numbered in turn";
      }
      const std::size_t at = 2 * static_cast<std::size_t>(&c - cases);
      // Nothing lost, nothing twice, whatever the wrap; and the empty line
      // after it shows as one empty row.
      EXPECT_EQ(shown[at].second, platform::Decode(c.encoding, c.bytes)) << c.name << wrap;
      EXPECT_EQ(shown[at + 1].second, QString()) << c.name;
      EXPECT_EQ(view->VisualRows(static_cast<std::int32_t>(at + 1)), 1);
      const int rows = view->VisualRows(static_cast<std::int32_t>(at));
      if (c.bytes == wide) {
        EXPECT_EQ(rows > 1, wrap) << "the wide line wraps only when wrapping";
        view->viewport()->repaint();
        EXPECT_EQ(view->horizontalScrollBar()->maximum() > 0, !wrap);
      } else {
        EXPECT_EQ(rows, 1) << c.name;
      }
    }
  }
}

TEST_F(ReadingViewTest, ALineLongerThanAPieceShowsWholeInPiecesCutBetweenCharacters) {
  // Two-byte characters all the way, so that a cut at a fixed byte count
  // would split one.
  std::string line = "x";
  while (line.size() < 3 * ReadingView::kPieceBytes) line += "\xD6\xD0";
  Load("long.txt", line + "\nend\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  QString whole;
  EXPECT_EQ(view->PieceCount(0), 3);
  for (int piece = 0; piece < view->PieceCount(0); ++piece) whole += view->PieceText(0, piece);
  EXPECT_EQ(whole, platform::Decode(EncodingId::kGbk, line));
  EXPECT_FALSE(whole.contains(QChar(0xFFFD)));
  // The screen lays out what it shows, not the line.
  EXPECT_LE(view->ScreenRows().size(), 300u / 10);
  // Page Down pages through the line's rows rather than jumping past it.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(view->CurrentLine(), 0);
  const std::size_t paged = view->Caret().byte;
  EXPECT_GT(paged, 0u);
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_GT(view->Caret().byte, paged);
  EXPECT_EQ(view->ScreenRows().front().line, 0);
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view->CurrentLine(), 1);
  ASSERT_FALSE(view->ScreenRows().empty());
  EXPECT_EQ(view->ScreenRows().back().line, 1);
}

TEST_F(ReadingViewTest, TheCurrentLineIsOneWithTheListBothWays) {
  Load("lines.txt", "zero\none\ntwo\nthree\nfour\nfive\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  const std::string status = form->StatusBar1->SimpleText();
  int clicks = 0;
  List()->OnClick = [&] { ++clicks; };
  // In the view: a click on the third line, then the arrow keys.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    QPoint(100, view->fontMetrics().lineSpacing() * 2 + 2));
  EXPECT_EQ(view->CurrentLine(), 2);
  EXPECT_EQ(Items().ItemIndex(), 2);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(Items().ItemIndex(), 3);
  EXPECT_EQ(clicks, 2) << "each a click on the list";
  EXPECT_EQ(form->StatusBar1->SimpleText(), status);
  // In the list: code, and the 下一个 button.
  Items().SetItemIndex(5);
  EXPECT_EQ(view->CurrentLine(), 5);
  Items().SetItemIndex(0);
  Click(form->Button2);
  EXPECT_EQ(view->CurrentLine(), 1);
}

TEST_F(ReadingViewTest, UpAndDownKeepTheColumnOrGoToTheEndOfAShorterLine) {
  Load("lines.txt", "abcd\nwxyz\nab\n\xD6\xD0\xD6\xD0\nabc\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  view->setFocus();
  struct Case {
    TextPosition from;
    Qt::Key key;
    TextPosition to;
    const char* what;
  };
  const Case cases[] = {
      {{0, 4}, Qt::Key_Down, {1, 4}, "the end onto a line as long: its end"},
      {{1, 4}, Qt::Key_Down, {2, 2}, "the end onto a shorter line: its end"},
      {{3, 4}, Qt::Key_Down, {4, 3}, "past the end of a shorter line: its end"},
      {{1, 1}, Qt::Key_Up, {0, 1}, "the same column"},
      {{2, 1}, Qt::Key_Down, {3, 0}, "inside a character: its start"},
      {{4, 3}, Qt::Key_Up, {3, 2}, "inside the last character: its start"},
  };
  for (const Case& c : cases) {
    view->Select(c.from, c.from);
    QTest::keyClick(view, c.key);
    EXPECT_EQ(view->Caret(), c.to) << c.what;
    EXPECT_EQ(view->Anchor(), c.to) << c.what << ": no selection is left";
  }
}

TEST_F(ReadingViewTest, ARangeAcrossLinesCopiesDecodedAndOneTooLargeSaysSo) {
  Load("lines.txt", "first \xD6\xD0\nsecond\nthird line\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  view->setFocus();
  // From after "fi" down two lines with the keys.
  view->Select({0, 2}, {0, 2});
  QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  const QString expected = platform::Decode(EncodingId::kGbk, "rst \xD6\xD0\nsecond\nthi");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

  // The mouse: a drag from the first line into the second.
  const int row = view->fontMetrics().lineSpacing();
  const QPoint start = QPoint(3, 2);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start + QPoint(200, 0));
  QMouseEvent move(QEvent::MouseMove, QPointF(400, row + 2),
                   view->viewport()->mapToGlobal(QPointF(400, row + 2)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view->viewport(), &move);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(400, row + 2));
  EXPECT_EQ(view->Anchor().line, 0);
  EXPECT_EQ(view->Caret(), (TextPosition{1, 6}));

  // Past the limit (the drag holds 7 bytes, its line end counted): a
  // message, and the clipboard keeps what it had.
  ReadingView::SetCopyLimit(6);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(platform::ProgramBytes("剪贴板放不下")), std::string::npos);
}

TEST_F(ReadingViewTest, TheFilterListsTheMatchesWithTheirNumbersAndChoosingOneSelectsIt) {
  Load("log.txt",
       "a\n2027-01-02 ERROR x\nb\n\xE9L\nok ERROR\n2027-01-03 INFO\n\xE9l L\n2027-01-04 ERROR\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  const auto run = [&](const char* text, bool regex) {
    view->RegexBox()->setChecked(regex);
    view->FilterField()->setText(platform::ProgramText(text));
    QTest::keyClick(view->FilterField(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->Filtered() && !view->FilterRunning(); }))
        << "the filter ended";
    std::vector<std::int32_t> lines;
    for (std::int32_t row = 0; row < view->RowCount(); ++row) lines.push_back(view->LineOfRow(row));
    return lines;
  };
  // "L" is no trail byte of 長 (E9 4C).
  EXPECT_EQ(run("L", false), (std::vector<std::int32_t>{6}));
  EXPECT_EQ(view->FilterMessage()->text(), platform::ProgramText("共 1 行"));
  EXPECT_EQ(run("[0-9]{4}-[0-9]{2}-[0-9]{2} .*ERROR", true), (std::vector<std::int32_t>{1, 7}));
  EXPECT_EQ(view->FilterMessage()->text(), platform::ProgramText("共 2 行"));
  // Their own numbers in the gutter.
  const std::vector<ReadingView::ScreenRow> rows = view->ScreenRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].line, 7);
  // Choosing the second selects it in the list; Esc goes back to all the
  // lines, there.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    QPoint(100, view->fontMetrics().lineSpacing() + 2));
  EXPECT_EQ(Items().ItemIndex(), 7);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->Filtered());
  EXPECT_EQ(view->RowCount(), 8);
  EXPECT_EQ(view->CurrentLine(), 7);
  EXPECT_TRUE(view->isVisible()) << "the first Esc closes only the filter";

  // A pattern that does not compile says why beside the field, in Chinese.
  view->RegexBox()->setChecked(true);
  view->FilterField()->setText(QStringLiteral("(ERROR"));
  QTest::keyClick(view->FilterField(), Qt::Key_Return);
  EXPECT_FALSE(view->Filtered());
  EXPECT_EQ(view->FilterMessage()->text(),
            platform::ProgramText("正则表达式有误（第 7 个字符）：缺少右括号 )"));
}

TEST_F(ReadingViewTest, F3FindsTheFieldsTextFromTheCurrentLineBothWays) {
  Load("lines.txt", "needle 0\nx\nneedle 2\ny\nNEEDLE 4\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  view->FilterField()->setText(QStringLiteral("needle"));
  view->setFocus();
  const auto press = [&](Qt::KeyboardModifiers held, std::int32_t expected) {
    QTest::keyClick(view, Qt::Key_F3, held);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->CurrentLine() == expected; }))
        << "F3 reached line " << expected << ", at " << view->CurrentLine();
    EXPECT_EQ(Items().ItemIndex(), expected);
  };
  press(Qt::NoModifier, 2);
  press(Qt::NoModifier, 4);  // case does not count unless asked
  press(Qt::ShiftModifier, 2);
  view->MatchCaseBox()->setChecked(true);
  press(Qt::NoModifier, 2);  // "NEEDLE 4" no longer matches: the view stays
  QTest::keyClick(view, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->CurrentLine() == 0; })) << "up to line 0";
}

// The view's own F3 runs with no box, so only the gate keeps the commands of
// both windows from starting under it: a box, a new file.
TEST_F(ReadingViewTest, WhileTheViewsSearchRunsNoCommandOfEitherWindowStarts) {
  Load("lines.txt", "needle 0\nx\nneedle 2\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  // Cleared however the test ends: the seams name this test's locals.
  struct Seams {
    ~Seams() {
      SearchRun::SetHoldSeam({});
      tools::GoToLineBox::SetShownObserver({});
    }
  } const seams;
  std::atomic<int> searches{0};
  std::atomic<bool> released{false};
  SearchRun::SetHoldSeam([&](SearchControl& control) {
    if (++searches > 1) return;
    while (!released && !control.cancel.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int go_to_boxes = 0;
  tools::GoToLineBox::SetShownObserver([&](tools::GoToLineBox& box) {
    ++go_to_boxes;
    box.reject();
  });
  Write("lines.txt", "changed\n");  // what a read of the file would show
  answers.emplace_back(Write("other.txt", "other\n"));
  view->FilterField()->setText(QStringLiteral("needle"));
  view->setFocus();
  const std::size_t dialogs = offered.size();
  QTest::keyClick(view, Qt::Key_F3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return searches == 1; })) << "the view's search started";
  EXPECT_FALSE(platform::CommandsOpen());
  QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
  Click(form->Button1);
  form->activateWindow();
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_F5);
  DeliverPending();
  EXPECT_EQ(go_to_boxes, 0) << "a box opened while the search ran";
  EXPECT_EQ(offered.size(), dialogs) << "the file dialog opened while the search ran";
  EXPECT_TRUE(boxes.empty()) << "an error box told of a refused change";
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"needle 0", "x", "needle 2"}));
  released = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->CurrentLine() == 2; })) << "the search ended";
  ASSERT_TRUE(QTest::qWaitFor([] { return SearchRun::Running() == 0; })) << "the run went";
  // Once it has ended, the same keys work again.
  view->activateWindow();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(go_to_boxes, 1);
}

TEST_F(ReadingViewTest, NewLinesWhileTheFilterRunsStopItBeforeTheOldStoreGoes) {
  // Enough lines that the filter still runs when the next file comes; the
  // sanitizer build tells a read of the freed store.
  std::string text;
  for (int i = 0; i < 1'000'000; ++i) text += i % 7 == 0 ? "match line\n" : "other line\n";
  Load("large.txt", text);
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  // A pattern with no text to look for first: every line goes through PCRE2.
  view->StartFilter(QStringLiteral("m.?atch|zz"), true, true);
  Load("small.txt", "a match\nb\n");
  EXPECT_FALSE(view->FilterRunning());
  EXPECT_FALSE(view->Filtered());
  EXPECT_EQ(view->RowCount(), 2);
  // And a filter of the new lines runs as ever.
  view->StartFilter(QStringLiteral("match"), true, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->Filtered(); })) << "the new filter ended";
  EXPECT_EQ(view->RowCount(), 1);
}

TEST_F(ReadingViewTest, TheViewFollowsTheLinesOfANewFileAndItsScreenReaderText) {
  Load("first.txt", "one\ntwo\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  view->FilterField()->setText(QStringLiteral("o"));
  QTest::keyClick(view->FilterField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->Filtered(); })) << "the filter ended";
  Load("second.txt", "\xD6\xD0\xCE\xC4 alpha\nbeta\ngamma\n");
  EXPECT_EQ(view->windowTitle(), QStringLiteral("second.txt - Reader"));
  EXPECT_FALSE(view->Filtered()) << "a filter of the old lines is gone with them";
  ASSERT_EQ(view->RowCount(), 3);
  EXPECT_EQ(ShownLines(*view).back().second, QStringLiteral("gamma"));

  // To assistive technology: the caret's line and the caret in it.
  Items().SetItemIndex(0);
  view->Select({0, 5}, {0, 5});
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(accessible, nullptr);
  QAccessibleTextInterface* text = accessible->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(0, text->characterCount()),
            platform::Decode(EncodingId::kGbk, "\xD6\xD0\xCE\xC4 alpha"));
  EXPECT_EQ(text->cursorPosition(), 3);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("second.txt - Reader"));
}

// The pixels of `widget` drawn in `colour`, as the rows of the image they
// are in.
std::vector<int> RowsIn(QWidget* widget, const QColor& colour) {
  const QImage image = widget->grab().toImage();
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

const QColor kMarker(255, 230, 120);

// Until a find is made nothing is marked, in the view or in the list's
// selected row; once one is, its text is marked in the row found (in that
// row's band of pixels only) and in the lines of the view, and a view opened
// later shows it too.
TEST_F(ReadingViewTest, TheLastFindIsMarkedInTheViewAndTheSelectedRowOnlyOnceOneWasMade) {
  Load("find.txt", "alpha\nbeta match\ngamma\nmatch delta\n");
  Items().SetItemIndex(0);
  EXPECT_TRUE(RowsIn(List()->viewport(), kMarker).empty()) << "the list before any find";
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->HighlightText().isEmpty());
  EXPECT_TRUE(RowsIn(view->viewport(), kMarker).empty()) << "the view before any find";

  tools::FindBox::SetShownObserver([](tools::FindBox& box) {
    box.findChild<QLineEdit*>("FindText")->setText(QStringLiteral("match"));
    QTest::mouseClick(box.findChild<QPushButton*>("FindNext"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 20000)) << "found";
  });
  // The list's own find (Ctrl+F there; the view, active now, has a Ctrl+F of
  // its own for its filter).
  auto* tools = List()->findChild<tools::ListTools*>();
  ASSERT_NE(tools, nullptr);
  tools->Find();
  tools::FindBox::SetShownObserver({});
  ASSERT_EQ(Items().ItemIndex(), 1);

  const std::vector<int> marked = RowsIn(List()->viewport(), kMarker);
  ASSERT_FALSE(marked.empty()) << "the match marked in the selected row";
  const QRect row = List()->RowRect(1);
  EXPECT_GE(marked.front(), row.top());
  EXPECT_LE(marked.back(), row.bottom());

  EXPECT_EQ(view->HighlightText(), QStringLiteral("match"));
  view->GoToLine(0, false);
  DeliverPending();
  // Both lines that hold the text, on the first screen.
  const std::vector<int> in_view = RowsIn(view->viewport(), kMarker);
  ASSERT_FALSE(in_view.empty());
  const int height = view->fontMetrics().lineSpacing();
  EXPECT_LT(in_view.front(), 2 * height) << "line 2 marked";
  EXPECT_GE(in_view.back(), 3 * height) << "line 4 marked";

  view->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->findChild<ReadingView*>() == nullptr; }));
  ReadingView* again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->HighlightText(), QStringLiteral("match"));
}

// The current line has a soft band across every row it wraps to, and no
// other line has it; it follows the current line.
TEST_F(ReadingViewTest, TheCurrentLineIsMarkedAcrossAllItsRows) {
  Load("band.txt", "short\n" + std::string(300, 'w') + "\nend\n");
  ReadingView* view = Open();
  ASSERT_NE(view, nullptr);
  view->GoToLine(1, false);
  DeliverPending();
  const QColor band(232, 240, 252);
  const int height = view->fontMetrics().lineSpacing();
  const int x = view->viewport()->width() - 3;
  const auto colour_at_row = [&](const QImage& image, int visual_row) {
    return image.pixelColor(x, visual_row * height + height / 2);
  };
  const std::vector<ReadingView::ScreenRow> rows = view->ScreenRows();
  ASSERT_GT(rows.size(), 4u) << "the long line wraps to several rows";
  QImage image = view->viewport()->grab().toImage();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(colour_at_row(image, static_cast<int>(r)) == band, rows[r].line == 1)
        << "visual row " << r << " of line " << rows[r].line;
  }
  view->GoToLine(2, false);
  DeliverPending();
  image = view->viewport()->grab().toImage();
  EXPECT_NE(colour_at_row(image, 1), band) << "the band left line 2";
  EXPECT_EQ(colour_at_row(image, static_cast<int>(rows.size()) - 1), band) << "and is on line 3";
}

}  // namespace
}  // namespace reader::testing
