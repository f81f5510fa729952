// The main window as built from its definition: place, size, controls, the
// built-in lines, focus and keys.
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QSizeGrip>
#include <cmath>
#include <string>

#include "errors.h"
#include "form_fixture.h"
#include "layout.h"

namespace reader::testing {
namespace {

using WindowTest = FormTest;

// A rectangle as the failure messages of the waits below show it.
std::string Shown(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " +
         std::to_string(r.x()) + "," + std::to_string(r.y());
}

QRect Scaled(int left, int top, int width, int height, int h) {
  const LayoutRect r = ScaleRect({left, top, width, height}, h, Form1Definition.TextHeight);
  return {r.left, r.top, r.width, r.height};
}

TEST_F(WindowTest, OpensWithItsDefinition) {
  ShowAndActivate();
  EXPECT_EQ(form->windowTitle(), "Form1");
  EXPECT_EQ(form->Caption(), "Form1");
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(255, 161));
  const int h = form->MeasuredTextHeight();
  EXPECT_EQ(h, QFontMetrics(form->font()).height());
  const int design = Form1Definition.TextHeight;
  EXPECT_EQ(form->size(), QSize(ScaleSize(447, h, design), ScaleSize(471, h, design)));
  EXPECT_EQ(form->ListBox1->geometry(), Scaled(8, 8, 297, 433, h));
  EXPECT_EQ(form->Button1->geometry(), Scaled(312, 88, 121, 49, h));
  EXPECT_EQ(form->Button2->geometry(), Scaled(312, 176, 121, 49, h));
  EXPECT_EQ(form->Button3->geometry(), Scaled(312, 232, 121, 49, h));
  EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, form->height() - 25, form->width(), 25));
  EXPECT_EQ(form->Button1->text(), QString::fromUtf8("读取文件"));
  EXPECT_EQ(form->Button2->text(), QString::fromUtf8("下一个"));
  EXPECT_EQ(form->Button3->text(), QString::fromUtf8("上一个"));
  EXPECT_EQ(form->Button1->Caption(), "\xB6\xC1\xC8\xA1\xCE\xC4\xBC\xFE");
  EXPECT_EQ(form->ListBox1->Items().Count(), 131);
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), -1);
  EXPECT_EQ(form->ListBox1->TopIndex(), 0);
  EXPECT_EQ(form->StatusBar1->SimpleText(), "");
  EXPECT_NE(form->OpenDialog1, nullptr);
  EXPECT_EQ(form->OpenDialog1->FileName(), "");
  // The layout is made for a font whose "0" is 13 pixels high; the design
  // font measures so here.
  EXPECT_EQ(h, 13);
}

TEST_F(WindowTest, TheFrameIsFixedAndMaximizingKeepsTheControls) {
  ShowAndActivate();
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  const QRect list = form->ListBox1->geometry();
  const QRect button = form->Button2->geometry();
  const auto status_along_the_bottom = [&] {
    return form->StatusBar1->geometry() == QRect(0, form->height() - 25, form->width(), 25);
  };
  form->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->windowState().testFlag(Qt::WindowMaximized); }))
      << "the window maximized";
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->width() > 447; }))
      << "the maximized window wider than its fixed frame; it is " << form->width();
  EXPECT_EQ(form->ListBox1->geometry(), list);
  EXPECT_EQ(form->Button2->geometry(), button);
  EXPECT_TRUE(QTest::qWaitFor(status_along_the_bottom))
      << "the status line along the bottom of the maximized window; it is "
      << Shown(form->StatusBar1->geometry()) << " in " << form->width() << "x" << form->height();
  form->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == QSize(447, 471); }))
      << "the fixed size back after showNormal; it is " << form->width() << "x" << form->height();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return form->StatusBar1->geometry() == QRect(0, 446, 447, 25);
  })) << "the status line back at the bottom of the fixed frame; it is "
      << Shown(form->StatusBar1->geometry());
}

TEST_F(WindowTest, FirstActivationFocusesTheListAndTabCyclesTheControls) {
  ShowAndActivate();
  EXPECT_EQ(QApplication::focusWidget(), form->ListBox1);
  for (QPushButton* button : {form->Button1, form->Button2, form->Button3}) {
    EXPECT_FALSE(button->isDefault());
  }
  const std::vector<QWidget*> forward = {form->Button1, form->Button2, form->Button3,
                                         form->ListBox1};
  for (QWidget* expected : forward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected);
  }
  const std::vector<QWidget*> backward = {form->Button3, form->Button2, form->Button1,
                                          form->ListBox1};
  for (QWidget* expected : backward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), expected);
  }
}

TEST_F(WindowTest, TheFocusedButtonIsTheDefaultAndEnterOrSpaceClicksIt) {
  ShowAndActivate();
  Click(form->Button2);  // Next: line 0
  EXPECT_EQ(QApplication::focusWidget(), form->Button2);
  EXPECT_TRUE(form->Button2->isDefault());
  EXPECT_FALSE(form->Button1->isDefault());
  QTest::keyClick(form->Button2, Qt::Key_Return);
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), 1);
  QTest::keyClick(form->Button2, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), 2);
  QTest::keyClick(form->Button2, Qt::Key_Space);
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), 3);
  // Enter with Shift, Ctrl or Alt held, and Escape, click nothing.
  for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
    QTest::keyClick(form->Button2, Qt::Key_Return, held);
  }
  QTest::keyClick(form->Button2, Qt::Key_Escape);
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), 3);
  // With the list focused no button is the default and Enter runs nothing.
  form->ListBox1->setFocus();
  EXPECT_FALSE(form->Button2->isDefault());
  const std::string status = form->StatusBar1->SimpleText();
  QTest::keyClick(form->ListBox1, Qt::Key_Return);
  QTest::keyClick(form->ListBox1, Qt::Key_Escape);
  EXPECT_EQ(form->ListBox1->Items().ItemIndex(), 3);
  EXPECT_EQ(form->StatusBar1->SimpleText(), status);
}

TEST_F(WindowTest, UserSelectionInTheListNeverTouchesTheStatusLine) {
  ShowAndActivate();
  Click(form->Button2);
  const std::string status = form->StatusBar1->SimpleText();
  TListBox* list = form->ListBox1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->ItemHeight() * 5 + 3));
  EXPECT_EQ(list->Items().ItemIndex(), 5);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(list->Items().ItemIndex(), 130);
  EXPECT_EQ(form->StatusBar1->SimpleText(), status);
}

TEST_F(WindowTest, TheStatusLineShowsOnlyANewText) {
  TStatusBar* status = form->StatusBar1;
  const int before = status->TextChanges();
  status->SetSimpleText("one");
  status->SetSimpleText("two");
  status->SetSimpleText("two");
  EXPECT_EQ(status->SimpleText(), "two");
  EXPECT_EQ(status->TextChanges(), before + 2);
  status->SetSimpleText("");
  EXPECT_EQ(status->SimpleText(), "");
}

TEST_F(WindowTest, TheBuiltInLinesArePaintedOnce) {
  // Building the window put 131 lines in through one replacement; showing it
  // paints them, and nothing paints twice for the one load.
  ShowAndActivate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->PaintCount() >= 1; }))
      << "the shown list painted";
  DeliverPending();
  const int painted = form->ListBox1->PaintCount();
  form->ListBox1->Items().ReplaceAll(std::vector<std::string>{"a", "b"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->PaintCount() > painted; }))
      << "the list repainted after the replacement";
  DeliverPending();
  EXPECT_EQ(form->ListBox1->PaintCount(), painted + 1);
}

// Each test below changes fields of the main window's definition and sees
// the window behave accordingly.

void ShowAndWait(QWidget* window) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Sends one key press and release to `widget`; whether someone took the press.
bool Press(QWidget* widget, int key, const QString& text = {},
           Qt::KeyboardModifiers held = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, held, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, held, text);
  QApplication::sendEvent(widget, &release);
  return press.isAccepted();
}

TEST(Definition, TheListsRowHeightWholeRowsAndTypeAhead) {
  struct Case {
    int item_height;
    bool integral;
    bool auto_complete;
  };
  for (const Case c : {Case{13, false, true}, Case{20, false, true}, Case{20, true, true},
                       Case{0, true, false}, Case{7, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "ItemHeight " << c.item_height << ", IntegralHeight "
                                      << c.integral << ", AutoComplete " << c.auto_complete);
    platform::FormDefinition definition = Form1Definition;
    platform::ControlDefinition& control = ControlOf(definition, "ListBox1");
    control.ItemHeight = c.item_height;
    control.IntegralHeight = c.integral;
    control.AutoComplete = c.auto_complete;
    DefinedForm form(definition);
    auto* list = form.Find<TListBox>("ListBox1");
    const int h = form.MeasuredTextHeight();
    const int design = definition.TextHeight;
    // The row height is given for the design font and scales with the layout;
    // 0 leaves it to the font.
    const int row = c.item_height > 0 ? ScaleSize(c.item_height, h, design)
                                      : QFontMetrics(list->font()).height();
    EXPECT_EQ(list->ItemHeight(), row);
    const int full = ScaleRect({8, 8, 297, 433}, h, design).height;
    const int inside = full - 2 * list->frameWidth();
    EXPECT_EQ(list->height(), c.integral ? inside / row * row + 2 * list->frameWidth() : full);

    ShowAndWait(&form);
    list->setFocus();
    list->Items().ReplaceAll(std::vector<std::string>{"apple", "banana", "cherry"});
    const bool taken = Press(list, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(list->Items().ItemIndex(), c.auto_complete ? 1 : -1);
    EXPECT_EQ(taken, c.auto_complete);  // without the search the key goes on
    EXPECT_EQ(list->inputMethodQuery(Qt::ImEnabled).toBool(), c.auto_complete);
    // The keys that move the selection work either way.
    Press(list, Qt::Key_End);
    EXPECT_EQ(list->Items().ItemIndex(), 2);
  }
}

TEST(Definition, TheSizeGripShowsOnlyWhenAskedForOnAResizableFrame) {
  struct Case {
    platform::TBorderStyle border;
    bool size_grip;
    bool shown;
  };
  using platform::TBorderStyle;
  for (const Case c :
       {Case{TBorderStyle::bsSingle, false, false}, Case{TBorderStyle::bsSingle, true, false},
        Case{TBorderStyle::bsSizeable, false, false}, Case{TBorderStyle::bsSizeable, true, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << "border " << static_cast<int>(c.border) << ", SizeGrip " << c.size_grip);
    platform::FormDefinition definition = Form1Definition;
    definition.BorderStyle = c.border;
    ControlOf(definition, "StatusBar1").SizeGrip = c.size_grip;
    DefinedForm form(definition);
    ShowAndWait(&form);
    auto* status = form.Find<TStatusBar>("StatusBar1");
    EXPECT_EQ(status->SizeGrip(), c.shown);
    const QSizeGrip* grip = status->findChild<QSizeGrip*>();
    ASSERT_EQ(grip != nullptr, c.shown);
    if (grip == nullptr) continue;
    EXPECT_TRUE(grip->isVisible());
    // In the bottom right corner.
    EXPECT_EQ(grip->geometry().bottomRight(), status->rect().bottomRight());
  }
}

TEST(Definition, DefaultAndCancelButtonsTakeEnterAndEscape) {
  platform::FormDefinition definition = Form1Definition;
  ControlOf(definition, "Button1").Default = true;
  ControlOf(definition, "Button3").Cancel = true;
  DefinedForm form(definition);
  auto* list = form.Find<TListBox>("ListBox1");
  auto* read = form.Find<TButton>("Button1");
  auto* next = form.Find<TButton>("Button2");
  EXPECT_TRUE(read->isDefault());  // drawn so from the start
  ShowAndWait(&form);
  ASSERT_TRUE(list->hasFocus());
  EXPECT_TRUE(read->isDefault());

  // From the list: Enter clicks the default button, Escape the cancel button;
  // with Shift, Ctrl or Alt held neither.
  Press(list, Qt::Key_Return, QStringLiteral("\r"));
  Press(list, Qt::Key_Escape, QStringLiteral("\x1b"));
  Press(list, Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier);
  for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
    Press(list, Qt::Key_Return, QStringLiteral("\r"), held);
    Press(list, Qt::Key_Escape, QStringLiteral("\x1b"), held);
  }
  EXPECT_EQ(form.ran, (std::vector<std::string>{"Button1Click", "Button3Click", "Button1Click"}));

  // Another button with the focus is the default while it has it; Escape
  // still clicks the cancel button.
  form.ran.clear();
  next->setFocus();
  EXPECT_TRUE(next->isDefault());
  EXPECT_FALSE(read->isDefault());
  Press(next, Qt::Key_Return, QStringLiteral("\r"));
  Press(next, Qt::Key_Escape, QStringLiteral("\x1b"));
  EXPECT_EQ(form.ran, (std::vector<std::string>{"Button2Click", "Button3Click"}));
  list->setFocus();
  EXPECT_FALSE(next->isDefault());
  EXPECT_TRUE(read->isDefault());

  // A disabled default button is not clicked.
  form.ran.clear();
  read->setEnabled(false);
  Press(list, Qt::Key_Return, QStringLiteral("\r"));
  EXPECT_TRUE(form.ran.empty());
}

TEST(Definition, ThePlaceTheWindowOpensAt) {
  using platform::TPosition;
  for (const TPosition position :
       {TPosition::poDesigned, TPosition::poDefault, TPosition::poScreenCenter}) {
    SCOPED_TRACE(static_cast<int>(position));
    platform::FormDefinition definition = Form1Definition;
    definition.Position = position;
    DefinedForm form(definition);
    const QRect area = form.screen()->availableGeometry();
    switch (position) {
      case TPosition::poDesigned:
        EXPECT_EQ(form.pos(), QPoint(255, 161));
        break;
      case TPosition::poDefault:
        EXPECT_FALSE(form.testAttribute(Qt::WA_Moved));  // the window manager's choice
        break;
      case TPosition::poScreenCenter:
        EXPECT_LE(std::abs(form.geometry().center().x() - area.center().x()), 1);
        EXPECT_LE(std::abs(form.geometry().center().y() - area.center().y()), 1);
        break;
    }
  }
}

TEST(Definition, TheStateTheWindowFirstShowsIn) {
  using platform::TWindowState;
  struct Case {
    TWindowState state;
    Qt::WindowStates shown;
  };
  for (const Case c : {Case{TWindowState::wsNormal, Qt::WindowNoState},
                       Case{TWindowState::wsMaximized, Qt::WindowMaximized},
                       Case{TWindowState::wsMinimized, Qt::WindowMinimized}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    platform::FormDefinition definition = Form1Definition;
    definition.WindowState = c.state;
    DefinedForm form(definition);
    form.show();
    const auto shown_state = [&] {
      return form.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown_state() == c.shown; }))
        << "the window shown in state " << c.shown.toInt() << "; it is " << shown_state().toInt();
    if (c.state == TWindowState::wsMaximized) {
      // The fixed frame gives way to the screen; the status line runs along
      // the bottom.
      const QRect area = form.screen()->availableGeometry();
      EXPECT_TRUE(QTest::qWaitFor([&] { return form.frameGeometry() == area; }))
          << "the frame over the screen's available area " << Shown(area) << "; it is "
          << Shown(form.frameGeometry());
      const QWidget* status = form.Find<QWidget>("StatusBar1");
      EXPECT_TRUE(QTest::qWaitFor([&] {
        return status->geometry() == QRect(0, form.height() - 25, form.width(), 25);
      })) << "the status line along the bottom; it is "
          << Shown(status->geometry());
    }
  }
}

TEST(Definition, TheFontColourIsTheColourOfTheListsText) {
  const QPalette system = QApplication::palette();
  {
    DefinedForm form(Form1Definition);  // clWindowText
    EXPECT_EQ(form.Find<TListBox>("ListBox1")->palette().color(QPalette::Text),
              system.color(QPalette::Text));
  }
  platform::FormDefinition definition = Form1Definition;
  definition.Font.Color = platform::TColor::clWindow;  // the list's own background
  DefinedForm form(definition);
  auto* list = form.Find<TListBox>("ListBox1");
  ASSERT_NE(system.color(QPalette::Base), system.color(QPalette::Text));
  EXPECT_EQ(list->palette().color(QPalette::Text), system.color(QPalette::Base));
  EXPECT_EQ(form.palette().color(QPalette::WindowText), system.color(QPalette::Base));
  // Its rows are painted in that colour: text on them cannot be seen.
  ShowAndWait(&form);
  const QImage rows = list->viewport()->grab().toImage();
  const QColor base = system.color(QPalette::Base);
  int others = 0;
  for (int y = 0; y < rows.height(); ++y) {
    for (int x = 0; x < rows.width(); ++x) others += rows.pixelColor(x, y) != base;
  }
  EXPECT_EQ(others, 0);
}

TEST(Definition, TheDesignTextHeightAndDensityAreTheDefinitions) {
  // A layout made for a font twice as high shrinks by half here.
  platform::FormDefinition definition = Form1Definition;
  definition.TextHeight = 2 * Form1Definition.TextHeight;
  {
    DefinedForm form(definition);
    const int h = form.MeasuredTextHeight();
    EXPECT_EQ(form.DesignedClientSize(), QSize(ScaleSize(447, h, definition.TextHeight),
                                               ScaleSize(471, h, definition.TextHeight)));
    const LayoutRect button = ScaleRect({312, 88, 121, 49}, h, definition.TextHeight);
    EXPECT_EQ(form.Find<QWidget>("Button1")->geometry(),
              QRect(button.left, button.top, button.width, button.height));
    if (h == 13) {
      EXPECT_EQ(form.DesignedClientSize(), QSize(224, 236));
    }
  }
  // A font height given for half the density is twice as high here.
  definition = Form1Definition;
  definition.PixelsPerInch = Form1Definition.PixelsPerInch / 2;
  {
    DefinedForm form(definition);
    const int dpi = form.logicalDpiY();
    EXPECT_EQ(form.font().pixelSize(),
              std::abs(ScaleFontHeight(-11, dpi, definition.PixelsPerInch)));
    EXPECT_EQ(form.MeasuredTextHeight(), QFontMetrics(form.font()).height());
  }
  for (auto broken :
       {&platform::FormDefinition::TextHeight, &platform::FormDefinition::PixelsPerInch}) {
    definition = Form1Definition;
    definition.*broken = 0;
    EXPECT_THROW(DefinedForm form(definition), reader::Exception);
  }
}

// The status line draws its text from the left edge of its field, vertically
// centred, in the desktop's status-bar font.
TEST(StatusLine, DrawsFromTheLeftCentredInTheStatusBarFont) {
  // A status-bar font far from the window font, as a desktop may give.
  const QFont previous = QApplication::font("QStatusBar");
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(8);
  QApplication::setFont(small, "QStatusBar");
  DefinedForm form(Form1Definition);
  QApplication::setFont(previous, "QStatusBar");

  auto* status = form.Find<TStatusBar>("StatusBar1");
  EXPECT_EQ(status->font().pixelSize(), 8);
  EXPECT_NE(status->font(), form.font());
  ShowAndWait(&form);
  const QString text = QStringLiteral("Status line 0123 Agy");
  status->SetSimpleText(text.toStdString());
  // Drawn at one device pixel a pixel, whatever the screen's scale.
  QImage image(status->size(), QImage::Format_RGB32);
  status->render(&image);
  // The ink: what differs from the background below the top edge lines.
  const QColor background = status->palette().color(QPalette::Window);
  QRect ink;
  for (int y = 2; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != background) ink |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(ink.isEmpty());
  const QFontMetrics metrics(status->font());
  const QRect glyphs = metrics.boundingRect(text);
  // From the left edge, after a small margin.
  EXPECT_GE(ink.left(), 2);
  EXPECT_LE(ink.left(), 7);
  // Centred in the field below the edge lines (rows 2 to 24).
  const int baseline = 2 + (23 - metrics.height()) / 2 + metrics.ascent();
  EXPECT_LE(std::abs(ink.top() - (baseline + glyphs.top())), 2);
  EXPECT_LE(std::abs(ink.bottom() - (baseline + glyphs.bottom())), 2);
  // As wide as the text in the status-bar font, not in the window font.
  const int in_window_font = QFontMetrics(form.font()).boundingRect(text).width();
  ASSERT_GT(std::abs(in_window_font - glyphs.width()), 10);
  EXPECT_LE(std::abs(ink.width() - glyphs.width()), 3);
}

}  // namespace
}  // namespace reader::testing
