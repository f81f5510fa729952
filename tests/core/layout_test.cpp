#include "layout.h"

#include <gtest/gtest.h>

namespace reader {
namespace {

TEST(Layout, DesignHeightKeepsEverything) {
  EXPECT_EQ(ScaleSize(447, 13), 447);
  EXPECT_EQ(ScaleRect({312, 88, 121, 49}, 13), (LayoutRect{312, 88, 121, 49}));
}

// A font whose "0" measures 16 pixels: every edge scales by 16/13.
TEST(Layout, SixteenPixelFontScalesEdges) {
  EXPECT_EQ(ScaleSize(447, 16), 550);
  EXPECT_EQ(ScaleSize(471, 16), 580);
  EXPECT_EQ(ScaleRect({8, 8, 297, 433}, 16), (LayoutRect{10, 10, 365, 533}));
  EXPECT_EQ(ScaleRect({312, 88, 121, 49}, 16), (LayoutRect{384, 108, 149, 61}));
  EXPECT_EQ(ScaleRect({312, 176, 121, 49}, 16), (LayoutRect{384, 217, 149, 60}));
  EXPECT_EQ(ScaleRect({312, 232, 121, 49}, 16), (LayoutRect{384, 286, 149, 60}));
}

TEST(Layout, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDivRound(13, 1, 2), 7);
  EXPECT_EQ(MulDivRound(-13, 1, 2), -7);
  EXPECT_EQ(MulDivRound(12, 1, 2), 6);
  EXPECT_EQ(MulDivRound(-11, 144, 96), -17);  // the font height at 144 dpi: -16.5
  EXPECT_EQ(ScaleFontHeight(-11, 96), -11);
  EXPECT_EQ(ScaleFontHeight(-11, 192), -22);
}

}  // namespace
}  // namespace reader
