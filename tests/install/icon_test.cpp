// The application icon: the resource the program carries, and the sizes and
// the scalable drawing installed for the desktop, all showing one picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "icon_probe.h"

namespace {

constexpr int kSize = 32;

QString Generated(const QString& name) { return QStringLiteral(READER_ICON_DIR "/") + name; }

QImage Premultiplied(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool IsVga(QRgb rgb) {
  static constexpr std::array<QRgb, 16> kVga = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
                                                0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
                                                0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                                0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
  return std::find(kVga.begin(), kVga.end(), rgb) != kVga.end();
}

std::string Hex(QRgb rgb) { return QString::number(rgb, 16).toStdString(); }

// The program loads its icon while static objects are being built, before
// main; so does this test.
const QImage icon_before_main = reader::icon_probe::LoadMainIcon();

TEST(MainIcon, CanBeLoadedBeforeMain) {
  ASSERT_FALSE(icon_before_main.isNull()) << "resource not yet registered during start-up";
  EXPECT_EQ(icon_before_main, reader::icon_probe::LoadMainIcon());
}

TEST(MainIcon, ReachesTheProgramThroughAStaticLibrary) {
  const QImage icon = reader::icon_probe::LoadMainIcon();
  ASSERT_FALSE(icon.isNull()) << "resource :/icons/MAINICON.png not linked in";
  EXPECT_EQ(icon.size(), QSize(kSize, kSize));
  EXPECT_EQ(icon, QImage(Generated("MAINICON.png")));
}

TEST(MainIcon, IsOnePictureInSixteenColours) {
  const QImage icon = reader::icon_probe::LoadMainIcon();
  ASSERT_FALSE(icon.isNull());
  ASSERT_EQ(icon.format(), QImage::Format_Indexed8);
  EXPECT_LE(icon.colorCount(), 16);
  for (QRgb entry : icon.colorTable()) {
    EXPECT_TRUE(qAlpha(entry) == 0 || IsVga(entry)) << Hex(entry) << " is not a VGA colour";
  }
  // A drawing, not an empty or a single-coloured square.
  std::array<int, 256> used{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) ++used[static_cast<std::size_t>(icon.pixelIndex(x, y))];
  }
  EXPECT_GE(std::count_if(used.begin(), used.end(), [](int n) { return n > 0; }), 4);
}

// Each installed size against the 32-pixel drawing: whole multiples repeat
// every pixel, the other sizes show it averaged over each pixel's area.
class IconSize : public ::testing::TestWithParam<int> {};

TEST_P(IconSize, ShowsTheDrawing) {
  const int size = GetParam();
  const QImage drawing = Premultiplied(QImage(Generated("MAINICON.png")));
  const QImage image = Premultiplied(QImage(Generated("icon-" + QString::number(size) + ".png")));
  ASSERT_FALSE(drawing.isNull());
  ASSERT_EQ(image.size(), QSize(size, size));

  // The area of source pixel s covered by target pixel t, measured in units of
  // 1 / (kSize * size) of a source pixel along one axis.
  auto overlap = [size](int t, int s) {
    const int lo = std::max(t * kSize, s * size);
    const int hi = std::min((t + 1) * kSize, (s + 1) * size);
    return std::max(0, hi - lo);
  };
  const int tolerance = size % kSize == 0 ? 0 : 3;
  for (int ty = 0; ty < size; ++ty) {
    for (int tx = 0; tx < size; ++tx) {
      std::array<double, 4> sum{};
      double area = 0;
      for (int sy = ty * kSize / size; sy < kSize && sy * size < (ty + 1) * kSize; ++sy) {
        for (int sx = tx * kSize / size; sx < kSize && sx * size < (tx + 1) * kSize; ++sx) {
          const double w = static_cast<double>(overlap(tx, sx)) * overlap(ty, sy);
          const QRgb p = drawing.pixel(sx, sy);
          sum[0] += w * qAlpha(p);
          sum[1] += w * qRed(p);
          sum[2] += w * qGreen(p);
          sum[3] += w * qBlue(p);
          area += w;
        }
      }
      const QRgb got = image.pixel(tx, ty);
      const std::array<int, 4> channels = {qAlpha(got), qRed(got), qGreen(got), qBlue(got)};
      for (std::size_t c = 0; c < 4; ++c) {
        ASSERT_NEAR(channels[c], sum[c] / area, tolerance)
            << "size " << size << " pixel (" << tx << ", " << ty << ") channel " << c;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Installed, IconSize, ::testing::Values(16, 24, 48, 256));

// The scalable icon, painted pixel by pixel from its rectangles, is the drawing.
TEST(ScalableIcon, PaintsTheDrawingWithOneRectanglePerRun) {
  QFile file(Generated("icon.svg"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader svg(&file);
  QImage painted(kSize, kSize, QImage::Format_ARGB32);
  painted.fill(Qt::transparent);
  std::array<std::array<int, kSize>, kSize> coats{};
  int rectangles = 0;
  while (svg.readNextStartElement()) {
    if (svg.name() == u"svg") {
      EXPECT_EQ(svg.attributes().value(QLatin1StringView("viewBox")), u"0 0 32 32");
      continue;  // descend into the drawing
    }
    ASSERT_EQ(svg.name(), u"rect");
    const QXmlStreamAttributes a = svg.attributes();
    const int x = a.value(QLatin1StringView("x")).toInt();
    const int y = a.value(QLatin1StringView("y")).toInt();
    const int width = a.value(QLatin1StringView("width")).toInt();
    ASSERT_EQ(a.value(QLatin1StringView("height")), u"1");
    ASSERT_TRUE(x >= 0 && width > 0 && x + width <= kSize && y >= 0 && y < kSize);
    const QColor fill(a.value(QLatin1StringView("fill")).toString());
    ASSERT_TRUE(fill.isValid());
    for (int i = x; i < x + width; ++i) {
      painted.setPixel(i, y, fill.rgba());
      ++coats[static_cast<std::size_t>(y)][static_cast<std::size_t>(i)];
    }
    ++rectangles;
    svg.skipCurrentElement();
  }
  ASSERT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  ASSERT_GT(rectangles, 0);

  const QImage drawing = QImage(Generated("MAINICON.png")).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const QRgb want = drawing.pixel(x, y);
      const int coat = coats[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      EXPECT_EQ(coat, qAlpha(want) == 0 ? 0 : 1) << "(" << x << ", " << y << ")";
      if (qAlpha(want) != 0) {
        EXPECT_EQ(Hex(painted.pixel(x, y)), Hex(want)) << x << ", " << y;
      }
    }
  }
  // One rectangle per run: a run of equal opaque pixels never splits.
  int runs = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const QRgb p = drawing.pixel(x, y);
      if (qAlpha(p) != 0 && (x == 0 || drawing.pixel(x - 1, y) != p)) ++runs;
    }
  }
  EXPECT_EQ(rectangles, runs);
}

}  // namespace
