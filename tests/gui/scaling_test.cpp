// The window's layout on other screens: at a scale factor of 2 (run with
// QT_SCALE_FACTOR=2) it keeps its layout in device-independent pixels, and
// with a font whose "0" measures 16 pixels every edge scales by 16/13.
#include <QFontMetrics>
#include <QScreen>

#include "TApplication.h"
#include "TListBox.h"
#include "Unit1.h"
#include "form_fixture.h"

namespace reader::testing {
namespace {

using ScalingTest = FormTest;

TEST_F(ScalingTest, KeepsItsLayoutAtEveryDeviceScale) {
  ShowAndActivate();
  const qreal ratio = form->devicePixelRatioF();
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
    EXPECT_EQ(ratio, 2.0);
  }
  EXPECT_EQ(form->size(), QSize(447, 471));
  EXPECT_EQ(form->ListBox1->geometry(), QRect(8, 8, 297, 433));
  EXPECT_EQ(form->Button1->geometry(), QRect(312, 88, 121, 49));
  EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 446, 447, 25));
  // 33 whole rows still fit, now in twice the device pixels.
  EXPECT_EQ(form->ListBox1->viewport()->height() / form->ListBox1->ItemHeight(), 33);
}

// The font height in pixels whose "0" measures `wanted`, or 0.
int FontHeightMeasuring(int wanted) {
  for (int pixels = 8; pixels < 40; ++pixels) {
    QFont font(QString::fromUtf8(Form1Definition.Font.Name.data(),
                                 static_cast<qsizetype>(Form1Definition.Font.Name.size())));
    font.setPixelSize(pixels);
    font.setStyleHint(QFont::SansSerif);
    if (QFontMetrics(font).height() == wanted) return -pixels;
  }
  return 0;
}

TEST(Scaling, ASixteenPixelFontScalesTheLayout) {
  const int height = FontHeightMeasuring(16);
  if (height == 0) GTEST_SKIP() << "no font size here measures 16 pixels";
  platform::FormDefinition definition = Form1Definition;
  definition.Font.Height = height;
  DefinedForm form(definition);
  ASSERT_EQ(form.MeasuredTextHeight(), 16);
  EXPECT_EQ(form.size(), QSize(550, 580));
  EXPECT_EQ(form.Find<QWidget>("ListBox1")->geometry(), QRect(10, 10, 365, 533));
  EXPECT_EQ(form.Find<QWidget>("Button1")->geometry(), QRect(384, 108, 149, 61));
  EXPECT_EQ(form.Find<QWidget>("Button2")->geometry(), QRect(384, 217, 149, 60));
  EXPECT_EQ(form.Find<QWidget>("StatusBar1")->geometry(), QRect(0, 580 - 25, 550, 25));
}

}  // namespace
}  // namespace reader::testing
