// The main window as built from its definition: place, size, controls, the
// built-in lines, focus and keys.
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>

#include "form_fixture.h"
#include "layout.h"

namespace reader::testing {
namespace {

using WindowTest = FormTest;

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
  form->showMaximized();
  QTest::qWait(50);
  ASSERT_TRUE(form->windowState() & Qt::WindowMaximized);
  EXPECT_GT(form->width(), 447);
  EXPECT_EQ(form->ListBox1->geometry(), list);
  EXPECT_EQ(form->Button2->geometry(), button);
  EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, form->height() - 25, form->width(), 25));
  form->showNormal();
  QTest::qWait(50);
  EXPECT_EQ(form->size(), QSize(447, 471));
  EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 446, 447, 25));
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
  QTest::qWait(20);
  const int painted = form->ListBox1->PaintCount();
  EXPECT_GE(painted, 1);
  form->ListBox1->Items().ReplaceAll(std::vector<std::string>{"a", "b"});
  QTest::qWait(20);
  EXPECT_EQ(form->ListBox1->PaintCount(), painted + 1);
}

}  // namespace
}  // namespace reader::testing
