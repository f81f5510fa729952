// Turns the icon's pixel map into the images the program and the desktop use:
//
//   make_icon PIXMAP OUTDIR
//
// writes into OUTDIR the 32 x 32 icon in 16 colours (MAINICON.png), the same
// picture at 16, 24, 48 and 256 pixels (icon-16.png ... icon-256.png) and as a
// scalable drawing (icon.svg).
//
// The pixel map is text: lines starting with "#" are comments, every other
// non-empty line is one row of 32 letters, one letter per pixel, 32 rows. The
// letters name the colours of the 16-colour VGA palette; "." is transparent.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr char kTransparent = '.';

struct PaletteEntry {
  char letter;
  QRgb rgb;
};

// The 16 colours of the VGA text palette, in their usual order.
constexpr std::array<PaletteEntry, 16> kVga = {{
    {'k', 0xFF000000},  // black
    {'b', 0xFF0000AA},  // blue
    {'g', 0xFF00AA00},  // green
    {'c', 0xFF00AAAA},  // cyan
    {'r', 0xFFAA0000},  // red
    {'m', 0xFFAA00AA},  // magenta
    {'n', 0xFFAA5500},  // brown
    {'w', 0xFFAAAAAA},  // light grey
    {'K', 0xFF555555},  // dark grey
    {'B', 0xFF5555FF},  // light blue
    {'G', 0xFF55FF55},  // light green
    {'C', 0xFF55FFFF},  // light cyan
    {'R', 0xFFFF5555},  // light red
    {'M', 0xFFFF55FF},  // light magenta
    {'Y', 0xFFFFFF55},  // yellow
    {'W', 0xFFFFFFFF},  // white
}};

std::optional<QRgb> ColourOf(char letter) {
  if (letter == kTransparent) return qRgba(0, 0, 0, 0);
  for (const PaletteEntry& entry : kVga) {
    if (entry.letter == letter) return entry.rgb;
  }
  return std::nullopt;
}

void Fail(const QString& message) {
  std::fprintf(stderr, "make_icon: %s\n", message.toLocal8Bit().constData());
}

// The rows of the pixel map, or nothing (after a message) when it is malformed.
std::optional<std::vector<std::string>> ReadRows(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    Fail(path + ": " + file.errorString());
    return std::nullopt;
  }
  std::vector<std::string> rows;
  int line_number = 0;
  while (!file.atEnd()) {
    ++line_number;
    const std::string line = file.readLine().trimmed().toStdString();
    if (line.empty() || line.front() == '#') continue;
    const QString where = path + ":" + QString::number(line_number) + ": ";
    if (line.size() != kSize) {
      Fail(where + "a row has " + QString::number(kSize) + " pixels, this one " +
           QString::number(line.size()));
      return std::nullopt;
    }
    for (char letter : line) {
      if (!ColourOf(letter)) {
        Fail(where + "unknown colour letter '" + QChar(letter) + "'");
        return std::nullopt;
      }
    }
    rows.push_back(line);
  }
  if (rows.size() != kSize) {
    Fail(path + ": the map has " + QString::number(kSize) + " rows, this one " +
         QString::number(rows.size()));
    return std::nullopt;
  }
  return rows;
}

// The 32 x 32 picture as an indexed image whose colour table holds the
// transparent entry and only the palette colours the map uses, so it fits in
// 16 entries when the drawing uses at most 15 colours.
QImage Indexed(const std::vector<std::string>& rows) {
  std::vector<char> letters = {kTransparent};
  for (const std::string& row : rows) {
    for (char letter : row) {
      if (std::find(letters.begin(), letters.end(), letter) == letters.end()) {
        letters.push_back(letter);
      }
    }
  }
  QImage image(kSize, kSize, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (char letter : letters) table.push_back(*ColourOf(letter));
  image.setColorTable(table);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const char letter = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      const auto index = std::find(letters.begin(), letters.end(), letter) - letters.begin();
      image.setPixel(x, y, static_cast<uint>(index));
    }
  }
  return image;
}

// The picture at another size. Whole multiples are plain enlargements, pixel
// for pixel; other sizes are averaged down from an enlargement at least twice
// as large, so that edges stay as sharp as the size allows.
QImage Resized(const QImage& indexed, int size) {
  const QImage argb = indexed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (size % kSize == 0) {
    return argb.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_ARGB32);
  }
  int factor = 1;
  while (kSize * factor < 2 * size) ++factor;
  const QImage large =
      argb.scaled(kSize * factor, kSize * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32);
}

// One rectangle for each run of equal pixels in a row.
QString Svg(const std::vector<std::string>& rows) {
  QString svg;
  QTextStream out(&svg);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kSize << "\" height=\"" << kSize
      << "\" viewBox=\"0 0 " << kSize << ' ' << kSize << "\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < kSize; ++y) {
    const std::string& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < kSize;) {
      int end = x;
      while (end < kSize &&
             row[static_cast<std::size_t>(end)] == row[static_cast<std::size_t>(x)]) {
        ++end;
      }
      if (row[static_cast<std::size_t>(x)] != kTransparent) {
        out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
            << "\" height=\"1\" fill=\""
            << QColor(*ColourOf(row[static_cast<std::size_t>(x)])).name() << "\"/>\n";
      }
      x = end;
    }
  }
  out << "</svg>\n";
  return svg;
}

bool Save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  Fail("cannot write " + path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon PIXMAP OUTDIR\n");
    return 2;
  }
  const QString outdir = QString::fromLocal8Bit(argv[2]);
  const std::optional<std::vector<std::string>> rows = ReadRows(QString::fromLocal8Bit(argv[1]));
  if (!rows) return 1;

  const QImage icon = Indexed(*rows);
  if (icon.colorCount() > 16) {
    Fail("the drawing uses more than 15 colours besides transparency");
    return 1;
  }
  bool ok = Save(icon, outdir + "/MAINICON.png");
  for (int size : {16, 24, 48, 256}) {
    ok = Save(Resized(icon, size), outdir + "/icon-" + QString::number(size) + ".png") && ok;
  }
  QFile svg(outdir + "/icon.svg");
  const QByteArray drawing = Svg(*rows).toUtf8();
  if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      svg.write(drawing) != drawing.size() || !svg.flush()) {
    Fail("cannot write " + svg.fileName());
    ok = false;
  }
  return ok ? 0 : 1;
}
