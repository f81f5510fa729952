// The on-screen list: geometry, painting and update brackets, scrolling the
// selection into view, mouse, wheel, keys, type-ahead, huge lines and huge
// line counts, and what assistive technology sees.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Guard.h"
#include "TListBox.h"
#include "block.h"
#include "errors.h"
#include "line_store.h"

namespace reader::platform {
namespace {

// The window around the list: it records the keys the list passes on.
class Window : public QWidget {
 public:
  std::vector<int> passed_keys;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    passed_keys.push_back(event->key());
    event->accept();
  }
};

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// What an error raised inside the list says, for the failure that reports it.
std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// A store of `count` lines "x" built without appending them one by one.
LineStore ManyLines(std::size_t count) {
  Block text;
  Block starts;
  if (!text.Allocate(count * 2) || !starts.Allocate(count * 4)) return {};
  char* bytes = text.as<char>();
  auto* start = starts.as<std::uint32_t>();
  for (std::size_t i = 0; i < count; ++i) {
    bytes[2 * i] = 'x';
    bytes[2 * i + 1] = '\n';
    start[i] = static_cast<std::uint32_t>(2 * i);
  }
  return LineStore(std::move(text), count * 2, std::move(starts), count, false);
}

class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list's handlers hand their errors to the error display; here no
    // error may reach it.
    SetErrorHandler([](std::exception_ptr error) {
      ADD_FAILURE() << "error raised inside the list: " << Describe(error);
    });
    window = std::make_unique<Window>();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window->setFont(font);
    window->resize(447, 471);
    list = new TListBox(window.get());
    list->setGeometry(8, 8, 297, 433);
    button = new QPushButton(QStringLiteral("next"), window.get());
    button->setGeometry(312, 88, 121, 49);
    list->OnClick = [this] { ++clicks; };
    list->SetClock([this] { return now; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    list->setFocus();
    Settle();
  }

  void TearDown() override {
    window.reset();
    SetErrorHandler({});
  }

  static void Settle() { QApplication::processEvents(); }

  // Paints of the rows caused by `change`, once the events it queued ran.
  template <typename F>
  int PaintsOf(F&& change) {
    Settle();
    const int before = list->PaintCount();
    change();
    Settle();
    return list->PaintCount() - before;
  }

  void Replace(const std::vector<std::string>& lines) {
    list->Items().ReplaceAll(lines);
    Settle();
  }

  // Sends one key press with the given text, as a keyboard would.
  void Key(int key, const QString& text = {}, Qt::KeyboardModifiers held = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, held, text);
    QApplication::sendEvent(list, &press);
    QKeyEvent release(QEvent::KeyRelease, key, held, text);
    QApplication::sendEvent(list, &release);
  }

  // The point inside the viewport at the middle of visible row `offset`.
  QPoint RowPoint(int offset) const {
    return {40, offset * list->ItemHeight() + list->ItemHeight() / 2};
  }

  QColor PixelOfRow(const QImage& image, int offset) const {
    return image.pixelColor(list->viewport()->width() - 3, RowPoint(offset).y());
  }

  std::unique_ptr<Window> window;
  TListBox* list = nullptr;
  QPushButton* button = nullptr;
  int clicks = 0;
  std::uint32_t now = 10000;
};

TEST_F(ListBoxTest, ShowsWholeRowsAndAScrollBarOnlyWhenTheLinesDoNotFit) {
  EXPECT_EQ(list->ItemHeight(), 13);
  EXPECT_EQ(list->frameWidth(), 2);
  EXPECT_EQ(list->viewport()->height(), 429);
  struct Case {
    int lines;
    bool bar;
    int last_top;
  };
  for (const Case c : {Case{0, false, 0}, Case{10, false, 0}, Case{33, false, 0}, Case{34, true, 1},
                       Case{131, true, 98}}) {
    SCOPED_TRACE(c.lines);
    Replace(Numbered(c.lines));
    QScrollBar* bar = list->verticalScrollBar();
    EXPECT_EQ(bar->isVisible(), c.bar);
    EXPECT_EQ(bar->maximum(), c.last_top);
    EXPECT_EQ(list->viewport()->width(), c.bar ? 293 - bar->width() : 293);
    EXPECT_EQ(list->viewport()->height() / list->ItemHeight(), 33);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  }
  // A line far wider than the list brings no horizontal scrolling.
  Replace({std::string(5000, 'W')});
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  EXPECT_EQ(list->viewport()->width(), 293);
}

TEST_F(ListBoxTest, PaintsOnceWhenTheOutermostBracketCloses) {
  Replace(Numbered(131));
  LineList& items = list->Items();
  EXPECT_EQ(PaintsOf([&] { items.ReplaceAll(Numbered(500)); }), 1);
  EXPECT_EQ(PaintsOf([&] {
              items.BeginUpdate();
              items.BeginUpdate();
              items.Add("more");
              items.SetItemIndex(400);
              // Changes take effect at once; only their display waits.
              EXPECT_EQ(items.Count(), 501);
              EXPECT_EQ(list->TopIndex(), 400 - 32);
            }),
            0);
  EXPECT_EQ(PaintsOf([&] { items.EndUpdate(); }), 0);  // the inner bracket
  // While a bulk change runs on the screen, the wait cursor shows.
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_EQ(PaintsOf([&] { items.EndUpdate(); }), 1);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Outside brackets a change paints as usual.
  EXPECT_GE(PaintsOf([&] { items.SetItemIndex(10); }), 1);
}

TEST_F(ListBoxTest, SelectingScrollsOnlyWhenTheLineIsNotFullyVisible) {
  Replace(Numbered(131));
  struct Case {
    int top;
    int select;
    int expected_top;
  };
  for (const Case c :
       {Case{0, 0, 0}, Case{0, 32, 0}, Case{0, 33, 1}, Case{0, 130, 98}, Case{50, 50, 50},
        Case{50, 82, 50}, Case{50, 49, 49}, Case{50, 3, 3}, Case{50, 90, 58}}) {
    SCOPED_TRACE(testing::Message() << "top " << c.top << " select " << c.select);
    list->verticalScrollBar()->setValue(c.top);
    list->Items().SetItemIndex(c.select);
    EXPECT_EQ(list->TopIndex(), c.expected_top);
    EXPECT_EQ(clicks, 0);  // selecting from code raises no click
  }
  // The selected row is the one highlighted, at its place in the view.
  list->verticalScrollBar()->setValue(10);
  list->Items().SetItemIndex(12);
  const QImage image = list->viewport()->grab().toImage();
  const QColor highlight = list->palette().color(QPalette::Highlight);
  const QColor base = list->palette().color(QPalette::Base);
  EXPECT_EQ(PixelOfRow(image, 2), highlight);
  EXPECT_EQ(PixelOfRow(image, 1), base);
  EXPECT_EQ(PixelOfRow(image, 3), base);
}

TEST_F(ListBoxTest, ReplacingGoesBackToTheTopWithNoSelection) {
  Replace(Numbered(131));
  list->Items().SetItemIndex(100);
  ASSERT_GT(list->TopIndex(), 0);
  list->Items().ReplaceAll(Numbered(200));
  EXPECT_EQ(list->TopIndex(), 0);
  EXPECT_EQ(list->Items().ItemIndex(), -1);
  // Appending keeps the view where it is.
  list->verticalScrollBar()->setValue(40);
  list->Items().Add("appended");
  EXPECT_EQ(list->TopIndex(), 40);
  Replace({});
  EXPECT_EQ(list->TopIndex(), 0);
  EXPECT_FALSE(list->verticalScrollBar()->isVisible());
}

TEST_F(ListBoxTest, TheMouseSelectsTheRowUnderIt) {
  Replace(Numbered(10));
  QWidget* area = list->viewport();
  button->setFocus();
  QTest::mouseClick(area, Qt::LeftButton, {}, RowPoint(5));
  EXPECT_EQ(list->Items().ItemIndex(), 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(list->hasFocus());
  // Below the last row: nothing new is selected, and no click is raised.
  QTest::mouseClick(area, Qt::LeftButton, {}, RowPoint(20));
  EXPECT_EQ(list->Items().ItemIndex(), 5);
  EXPECT_EQ(clicks, 1);
  // The right button selects nothing.
  QTest::mouseClick(area, Qt::RightButton, {}, RowPoint(2));
  EXPECT_EQ(list->Items().ItemIndex(), 5);
  // A double click selects and does nothing more.
  QTest::mouseDClick(area, Qt::LeftButton, {}, RowPoint(7));
  EXPECT_EQ(list->Items().ItemIndex(), 7);
  // Dragging with the button held follows the row under the mouse; past the
  // last row it stays on the last.
  QTest::mousePress(area, Qt::LeftButton, {}, RowPoint(1));
  QMouseEvent move(QEvent::MouseMove, RowPoint(3), area->mapToGlobal(RowPoint(3)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &move);
  EXPECT_EQ(list->Items().ItemIndex(), 3);
  QMouseEvent past(QEvent::MouseMove, RowPoint(25), area->mapToGlobal(RowPoint(25)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &past);
  EXPECT_EQ(list->Items().ItemIndex(), 9);
  QTest::mouseRelease(area, Qt::LeftButton, {}, RowPoint(25));
}

TEST_F(ListBoxTest, AClickBelowTheLastRowSelectsNothing) {
  struct Case {
    int lines;
    int selected;
    int row;  // the visible row clicked, at or below the last line
  };
  for (const Case c : {Case{10, -1, 10}, Case{10, -1, 32}, Case{10, 4, 10}, Case{1, -1, 1},
                       Case{0, -1, 0}, Case{0, -1, 20}}) {
    SCOPED_TRACE(testing::Message()
                 << c.lines << " lines, from " << c.selected << ", row " << c.row);
    Replace(Numbered(c.lines));
    if (c.selected >= 0) list->Items().SetItemIndex(c.selected);
    clicks = 0;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(c.row));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowPoint(c.row));
    EXPECT_EQ(list->Items().ItemIndex(), c.selected);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(list->TopIndex(), 0);
  }
}

TEST_F(ListBoxTest, DraggingPastTheEdgeScrollsARowAtATime) {
  Replace(Numbered(131));
  QWidget* area = list->viewport();
  QTest::mousePress(area, Qt::LeftButton, {}, RowPoint(30));
  for (int step = 1; step <= 5; ++step) {
    const QPoint below(40, area->height() + 5);
    QMouseEvent move(QEvent::MouseMove, below, area->mapToGlobal(below), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
  }
  EXPECT_EQ(list->Items().ItemIndex(), 37);
  EXPECT_EQ(list->TopIndex(), 5);
  QTest::mouseRelease(area, Qt::LeftButton, {}, RowPoint(3));
}

TEST_F(ListBoxTest, TheWheelScrollsWithoutSelecting) {
  Replace(Numbered(131));
  const int step = QApplication::wheelScrollLines();
  struct Case {
    int delta;
    int expected_top;
  };
  int notches = 0;
  for (const Case c :
       {Case{-120, step}, Case{-240, 3 * step}, Case{-60, 3 * step}, Case{-60, 4 * step},
        Case{120, 3 * step}, Case{-12000, 98}, Case{12000, 0}}) {
    SCOPED_TRACE(++notches);
    const QPoint at = RowPoint(4);
    QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_EQ(list->TopIndex(), c.expected_top);
  }
  EXPECT_EQ(list->Items().ItemIndex(), -1);
  EXPECT_EQ(clicks, 0);
}

TEST_F(ListBoxTest, NavigationKeysMoveTheSelectionWithinBounds) {
  struct Case {
    int lines;
    int selected;
    int key;
    int expected;
  };
  const int page = 32;  // 33 whole rows, less one
  for (const Case c : {
           // Nothing selected yet.
           Case{131, -1, Qt::Key_Down, 0},
           Case{131, -1, Qt::Key_Up, 0},
           Case{131, -1, Qt::Key_Home, 0},
           Case{131, -1, Qt::Key_PageUp, 0},
           Case{131, -1, Qt::Key_PageDown, 0},
           Case{131, -1, Qt::Key_End, 130},
           // One step, a page, the ends.
           Case{131, 5, Qt::Key_Down, 6},
           Case{131, 5, Qt::Key_Up, 4},
           Case{131, 0, Qt::Key_PageDown, page},
           Case{131, 40, Qt::Key_PageUp, 40 - page},
           Case{131, 60, Qt::Key_Home, 0},
           Case{131, 60, Qt::Key_End, 130},
           // At the bounds.
           Case{131, 0, Qt::Key_Up, 0},
           Case{131, 130, Qt::Key_Down, 130},
           Case{131, 120, Qt::Key_PageDown, 130},
           Case{131, 10, Qt::Key_PageUp, 0},
           Case{1, 0, Qt::Key_PageDown, 0},
           Case{1, -1, Qt::Key_End, 0},
           // An empty list stays without selection.
           Case{0, -1, Qt::Key_Down, -1},
           Case{0, -1, Qt::Key_End, -1},
       }) {
    SCOPED_TRACE(testing::Message()
                 << c.lines << " lines, from " << c.selected << ", key " << std::hex << c.key);
    Replace(Numbered(c.lines));
    if (c.selected >= 0) list->Items().SetItemIndex(c.selected);
    clicks = 0;
    Key(c.key);
    EXPECT_EQ(list->Items().ItemIndex(), c.expected);
    EXPECT_EQ(clicks, c.expected != c.selected ? 1 : 0);
    if (c.expected >= 0) {
      EXPECT_GE(c.expected, list->TopIndex());
      EXPECT_LT(c.expected, list->TopIndex() + 33);
    }
  }
  EXPECT_TRUE(window->passed_keys.empty());
  // Page Down from the bottom row of the view scrolls a page on.
  Replace(Numbered(131));
  Key(Qt::Key_Home);
  Key(Qt::Key_PageDown);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(list->Items().ItemIndex(), 64);
  EXPECT_EQ(list->TopIndex(), 32);
}

TEST_F(ListBoxTest, TypedCharactersSearchAndSomeKeysGoOnToTheWindow) {
  Replace({"zero", "apple", "Apricot", "banana", "Blueberry", "\xD6\xD0\xCE\xC4",
           "\xD6\xD0\xB9\xFA", "?mark"});
  struct Step {
    int key;
    QString text;
    std::uint32_t after_ms;  // since the previous step
    int expected;
    bool passed_on;
  };
  const QString zhong = QString::fromUtf8("中");
  const QString guo = QString::fromUtf8("国");
  int step_number = 0;
  for (const Step& s : {
           Step{Qt::Key_A, "a", 0, 1, false},
           Step{Qt::Key_P, "p", 100, 1, false},
           Step{Qt::Key_R, "r", 499, 2, false},         // "apr", letters without case
           Step{Qt::Key_B, "B", 500, 3, false},         // a pause: a new prefix "B"
           Step{Qt::Key_L, "l", 10, 4, false},          // "Bl"
           Step{Qt::Key_Q, "q", 10, 4, false},          // "Blq": no line, the selection stays
           Step{Qt::Key_Backspace, "\b", 10, 4, true},  // "Bl"
           Step{Qt::Key_Backspace, "", 10, 3, true},    // "B"
           Step{Qt::Key_Backspace, "", 10, 0, true},    // empty: the first line
           Step{Qt::Key_unknown, zhong, 600, 5, false},
           Step{Qt::Key_unknown, guo, 100, 6, false},
           Step{Qt::Key_unknown, QString::fromUtf8("😀"), 600, 7,
                false},  // not in the code page: "?"
           Step{Qt::Key_Return, "\r", 600, 7, true},
           Step{Qt::Key_Escape, "\x1b", 600, 7, true},
       }) {
    SCOPED_TRACE(++step_number);
    now += s.after_ms;
    window->passed_keys.clear();
    Key(s.key, s.text);
    EXPECT_EQ(list->Items().ItemIndex(), s.expected);
    EXPECT_EQ(window->passed_keys, s.passed_on ? std::vector<int>{s.key} : std::vector<int>{});
  }
  EXPECT_EQ(clicks, 11);  // every step that found a line, and not the ones that did not
}

TEST_F(ListBoxTest, KeysThatAreNotTypeAheadLeaveTheSelection) {
  Replace({"apple", "banana", "cherry"});
  list->Items().SetItemIndex(1);
  now += 1000;
  Key(Qt::Key_A, "\x01", Qt::ControlModifier);
  Key(Qt::Key_C, "c", Qt::AltModifier);
  Key(Qt::Key_Delete, "\x7f");
  Key(Qt::Key_F5);
  EXPECT_EQ(list->Items().ItemIndex(), 1);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(window->passed_keys,
            (std::vector<int>{Qt::Key_A, Qt::Key_C, Qt::Key_Delete, Qt::Key_F5}));
  // Tab still moves the focus on.
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_TRUE(button->hasFocus());
  QTest::keyClick(button, Qt::Key_Backtab);
  EXPECT_TRUE(list->hasFocus());
  // Text from an input method searches like typed text.
  QInputMethodEvent composed;
  composed.setCommitString(QStringLiteral("ch"));
  QApplication::sendEvent(list, &composed);
  EXPECT_EQ(list->Items().ItemIndex(), 2);
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(list->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST_F(ListBoxTest, AHugeLineIsPaintedFromItsBeginningOnly) {
  // 100 MB of one line: an ASCII letter, then double-byte characters, so a
  // cut anywhere but at a character's end would show a broken character.
  std::string huge = "a";
  huge.reserve(100u << 20);
  while (huge.size() + 2 <= (100u << 20)) huge += "\xD6\xD0";
  list->Items().ReplaceAll(std::vector<std::string>{huge, "after"});
  EXPECT_EQ(PaintsOf([&] { list->viewport()->repaint(); }), 1);
  list->Items().SetItemIndex(1);
  Key(Qt::Key_Up);
  EXPECT_EQ(list->Items().ItemIndex(), 0);
  // The shown and the spoken text are a bounded, whole-character beginning.
  QAccessibleInterface* row = QAccessible::queryAccessibleInterface(list)->child(0);
  ASSERT_NE(row, nullptr);
  const QString spoken = row->text(QAccessible::Name);
  EXPECT_GT(spoken.size(), 1000);
  EXPECT_LT(spoken.size(), 100000);
  EXPECT_TRUE(spoken.startsWith(QStringLiteral("a") + QString::fromUtf8("中中")));
  EXPECT_FALSE(spoken.contains(QChar(0xFFFD)));
}

TEST_F(ListBoxTest, MillionsOfLinesScrollAndSelectAtTheEnd) {
  constexpr int kCount = 5'000'000;
  LineStore store = ManyLines(kCount);
  ASSERT_EQ(store.Count(), kCount);
  list->Items().ReplaceAll(std::move(store));
  list->Items().Add("the end");
  Settle();
  const int last = kCount;
  EXPECT_EQ(list->verticalScrollBar()->maximum(), last - 32);
  Key(Qt::Key_End);
  EXPECT_EQ(list->Items().ItemIndex(), last);
  EXPECT_EQ(list->TopIndex(), last - 32);  // the last row at the bottom
  Key(Qt::Key_PageUp);
  EXPECT_EQ(list->Items().ItemIndex(), last - 32);
  EXPECT_EQ(list->TopIndex(), last - 32);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(32));
  EXPECT_EQ(list->Items().ItemIndex(), last);
  EXPECT_EQ(PaintsOf([&] { list->viewport()->repaint(); }), 1);
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
  EXPECT_EQ(access->childCount(), last + 1);
  EXPECT_EQ(access->child(last)->text(QAccessible::Name), "the end");
  EXPECT_EQ(access->child(last - 1)->text(QAccessible::Name), "x");
}

TEST_F(ListBoxTest, TheMostLinesAListHolds) {
  // As many lines as an index can count, all empty: the start array is
  // zeroed memory the kernel maps lazily, so only the pages read are real.
  constexpr std::size_t kCount = LineStore::kMaxLines;
  Block text;
  Block starts;
  if (!text.Allocate(16) || !starts.Allocate(kCount * 4))
    GTEST_SKIP() << "the machine cannot map the start array";
  list->Items().ReplaceAll(LineStore(std::move(text), 0, std::move(starts), kCount, false));
  Settle();
  const int last = static_cast<int>(kCount - 1);
  EXPECT_EQ(list->verticalScrollBar()->maximum(), last - 32);
  Key(Qt::Key_End);
  EXPECT_EQ(list->Items().ItemIndex(), last);
  EXPECT_EQ(list->TopIndex(), last - 32);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(list->Items().ItemIndex(), last);
  const QPoint below(40, list->viewport()->height() + 20);
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, RowPoint(10));
  QMouseEvent move(QEvent::MouseMove, below, list->viewport()->mapToGlobal(below), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &move);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(list->Items().ItemIndex(), last);
  const QPoint at = RowPoint(4);
  QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -1200), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(list->viewport(), &wheel);
  EXPECT_EQ(list->TopIndex(), last - 32);
  EXPECT_EQ(PaintsOf([&] { list->viewport()->repaint(); }), 1);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->childCount(), last + 1);
  // Back to a small list: nothing of the huge one stays behind.
  Replace(Numbered(3));
  EXPECT_EQ(list->TopIndex(), 0);
}

TEST_F(ListBoxTest, AssistiveTechnologySeesAListOfRows) {
  Replace(Numbered(131));
  list->setAccessibleName(QStringLiteral("Lines"));
  list->Items().SetItemIndex(40);
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->role(), QAccessible::List);
  EXPECT_EQ(access->text(QAccessible::Name), "Lines");
  EXPECT_TRUE(access->state().focusable);
  EXPECT_TRUE(access->state().focused);
  EXPECT_EQ(access->childCount(), 131);
  EXPECT_EQ(access->child(131), nullptr);
  EXPECT_EQ(access->child(-1), nullptr);

  struct Case {
    int row;
    bool selected;
    bool invisible;
  };
  // The view shows rows 8 to 40 after selecting 40.
  for (const Case c : {Case{40, true, false}, Case{8, false, false}, Case{7, false, true},
                       Case{41, false, true}, Case{130, false, true}}) {
    SCOPED_TRACE(c.row);
    QAccessibleInterface* row = access->child(c.row);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, access->child(c.row));  // one object a row
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("line %1").arg(c.row));
    EXPECT_EQ(row->state().selected, c.selected);
    EXPECT_EQ(row->state().focused, c.selected);
    EXPECT_EQ(row->state().invisible, c.invisible);
    EXPECT_EQ(row->rect().isEmpty(), c.invisible);
    EXPECT_EQ(access->indexOfChild(row), c.row);
    EXPECT_EQ(row->parent(), access);
  }
  EXPECT_EQ(access->focusChild(), access->child(40));
  const QRect shown = access->child(9)->rect();
  EXPECT_EQ(access->childAt(shown.center().x(), shown.center().y()), access->child(9));

  // Replacing the lines retires the row objects.
  const QAccessible::Id old_row = QAccessible::uniqueId(access->child(3));
  Replace({"new"});
  EXPECT_EQ(QAccessible::accessibleInterface(old_row), nullptr);
  EXPECT_EQ(access->childCount(), 1);
  EXPECT_EQ(access->child(0)->text(QAccessible::Name), "new");
  EXPECT_EQ(access->focusChild(), nullptr);
}

}  // namespace
}  // namespace reader::platform
