#include "layout.h"

#include <gtest/gtest.h>

namespace reader {
namespace {

TEST(Layout, DesignHeightKeepsEverything) {
  EXPECT_EQ(ScaleSize(447, 13, 13), 447);
  EXPECT_EQ(ScaleRect({312, 88, 121, 49}, 13, 13), (LayoutRect{312, 88, 121, 49}));
  EXPECT_EQ(ScaleSize(447, 16, 16), 447);
}

// A font whose "0" measures 16 pixels: every edge scales by 16/13.
TEST(Layout, SixteenPixelFontScalesEdges) {
  EXPECT_EQ(ScaleSize(447, 16, 13), 550);
  EXPECT_EQ(ScaleSize(471, 16, 13), 580);
  EXPECT_EQ(ScaleRect({8, 8, 297, 433}, 16, 13), (LayoutRect{10, 10, 365, 533}));
  EXPECT_EQ(ScaleRect({312, 88, 121, 49}, 16, 13), (LayoutRect{384, 108, 149, 61}));
  EXPECT_EQ(ScaleRect({312, 176, 121, 49}, 16, 13), (LayoutRect{384, 217, 149, 60}));
  EXPECT_EQ(ScaleRect({312, 232, 121, 49}, 16, 13), (LayoutRect{384, 286, 149, 60}));
}

// The design height is the divisor: a layout made for 16 shrinks at 13.
TEST(Layout, TheDesignHeightIsWhatScalesAreTakenFrom) {
  EXPECT_EQ(ScaleSize(550, 13, 16), 447);
  EXPECT_EQ(ScaleRect({10, 10, 365, 533}, 13, 16), (LayoutRect{8, 8, 297, 433}));
  EXPECT_EQ(ScaleSize(100, 26, 13), 200);
}

TEST(Layout, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDivRound(13, 1, 2), 7);
  EXPECT_EQ(MulDivRound(-13, 1, 2), -7);
  EXPECT_EQ(MulDivRound(12, 1, 2), 6);
  EXPECT_EQ(MulDivRound(-11, 144, 96), -17);  // the font height at 144 dpi: -16.5
  EXPECT_EQ(ScaleFontHeight(-11, 96, 96), -11);
  EXPECT_EQ(ScaleFontHeight(-11, 192, 96), -22);
  EXPECT_EQ(ScaleFontHeight(-11, 96, 120), -9);  // made for 120 dpi: -8.8
}

}  // namespace
}  // namespace reader
