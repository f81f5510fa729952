// The built-in lines: the collection's layout line by line, that every line
// survives the conversion to code page 936 unchanged, and that the window
// opens with exactly these lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Codec.h"
#include "Unit1.h"

namespace {

// The count is checked against the file in SetUp and against the form's list at the end, so adding
// or removing a line means changing it together with the index tables below, which are all
// positions in 0 to 130.
constexpr int kLineCount = 131;

// Index ranges of the collection's parts, both ends included.
using Range = std::pair<int, int>;
const std::vector<int> kHeadings = {2, 15, 29, 61, 72, 79, 90, 101, 108, 119};
const std::vector<Range> kVerse = {{3, 13},  {17, 21}, {23, 27},   {31, 59},   {63, 70},  {74, 77},
                                   {81, 88}, {92, 99}, {103, 106}, {110, 113}, {122, 129}};
// A set, so that count(i) gives exactly 0 or 1 when each line is looked up; a number typed twice
// would vanish here and show up as a wrong size of 23.
const std::set<int> kEmpty = {14, 16,  22,  28,  30,  60,  62,  71,  73,  78,  80, 89,
                              91, 100, 102, 107, 109, 114, 117, 118, 120, 121, 130};
constexpr int kNoteLabel = 115;
constexpr int kNoteText = 116;
constexpr int kHeadingWithDay = 72;
constexpr int kHeadingWithSeason = 90;

// The marks allowed in verse besides Han characters. ASCII punctuation is not among them, so a
// half-width comma in a verse line fails.
const QString kFullWidthPunctuation = QStringLiteral("，。！？；：、“”");

// Turns ranges into single indices with both ends kept: {3, 13} gives 11 of them, and the eleven
// ranges of kVerse give 94.
std::vector<int> Expand(const std::vector<Range>& ranges) {
  std::vector<int> indices;
  for (auto [first, last] : ranges) {
    for (int i = first; i <= last; ++i) indices.push_back(i);
  }
  return indices;
}

// The path is joined at compile time from READER_SOURCE_DIR, which must be a string literal. A
// file that cannot be opened gives an empty array, which callers notice through the non-empty
// check or the line count.
QByteArray ReadSource() {
  QFile file(QStringLiteral(READER_SOURCE_DIR "/ui/ListBox1.Items.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Every line of the file ends with LF, so the text splits into the pieces
// between line ends, without an extra piece after the last one.
std::vector<QString> SplitLines(const QByteArray& utf8) {
  std::vector<QString> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\n') {
      lines.push_back(QString::fromUtf8(utf8.mid(start, i - start)));
      start = i + 1;
    }
  }
  // Keeps a last piece that has no LF: "a\nb" gives two lines, and so does "a\nb\n", because start
  // then equals the size. Consecutive LFs give empty lines, which the dividers rely on.
  if (start < utf8.size()) lines.push_back(QString::fromUtf8(utf8.mid(start)));
  return lines;
}

// True only if the whole text is Han characters; the + makes an empty text fail.
bool IsHan(const QString& text) {
  static const QRegularExpression han(QStringLiteral("^\\p{Han}+$"));
  return han.match(text).hasMatch();
}

// Reads and splits the file once for the whole suite and shares the result through static
// pointers; the tests only read it, so their order does not matter.
class BuiltinLines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bytes_ = new QByteArray(ReadSource());
    lines_ = new std::vector<QString>(SplitLines(*bytes_));
  }
  static void TearDownTestSuite() {
    delete lines_;
    delete bytes_;
  }
  // A fatal failure here skips the test body, so with a missing or resized file no test reaches
  // Line, which does not check its index.
  void SetUp() override { ASSERT_EQ(static_cast<int>(lines_->size()), kLineCount); }

  static const QString& Line(int index) { return (*lines_)[static_cast<std::size_t>(index)]; }

  static QByteArray* bytes_;
  static std::vector<QString>* lines_;
};

QByteArray* BuiltinLines::bytes_ = nullptr;
std::vector<QString>* BuiltinLines::lines_ = nullptr;

// Does without the fixture, so the file's format is still examined when the line count is wrong.
TEST(BuiltinLinesFile, IsUtf8WithLfLineEndsOnly) {
  const QByteArray bytes = ReadSource();
  ASSERT_FALSE(bytes.isEmpty());
  // Decoding replaces malformed bytes with U+FFFD, which encodes back to other bytes, so only
  // valid UTF-8 survives the round trip.
  EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "not valid UTF-8";
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "byte order mark";
  EXPECT_TRUE(bytes.endsWith('\n'));
  EXPECT_FALSE(bytes.contains('\r'));
  EXPECT_FALSE(bytes.contains('\t'));
  EXPECT_FALSE(bytes.contains('\0'));
  EXPECT_EQ(static_cast<int>(SplitLines(bytes).size()), kLineCount);
}

// Counts how many parts claim each index: 0 means a forgotten line, 2 an overlap. The parts add up
// as 4 + 10 + 23 + 94 = 131. Table entries must lie below kLineCount, as they index owners
// directly.
TEST_F(BuiltinLines, EveryLineBelongsToExactlyOnePart) {
  std::vector<int> owners(kLineCount, 0);
  std::vector<int> all = {0, 1, kNoteLabel, kNoteText};
  all.insert(all.end(), kHeadings.begin(), kHeadings.end());
  all.insert(all.end(), kEmpty.begin(), kEmpty.end());
  const std::vector<int> verse = Expand(kVerse);
  all.insert(all.end(), verse.begin(), verse.end());
  for (int i : all) ++owners[static_cast<std::size_t>(i)];
  for (int i = 0; i < kLineCount; ++i) EXPECT_EQ(owners[static_cast<std::size_t>(i)], 1) << i;
  EXPECT_EQ(verse.size(), 94u);
  EXPECT_EQ(kEmpty.size(), 23u);
}

TEST_F(BuiltinLines, EmptyLinesAreExactlyTheDividers) {
  for (int i = 0; i < kLineCount; ++i) {
    EXPECT_EQ(Line(i).isEmpty(), kEmpty.count(i) == 1)
        << "line " << i << ": " << Line(i).toStdString();
  }
}

TEST_F(BuiltinLines, CollectionTitleAndYears) {
  static const QRegularExpression title(QStringLiteral("^\\p{Han}( \\p{Han}){4}  $"));
  EXPECT_TRUE(title.match(Line(0)).hasMatch()) << Line(0).toStdString();
  // Five Han characters, four single spaces between them and two trailing spaces: 5 + 4 + 2 = 11.
  EXPECT_EQ(Line(0).size(), 11);

  static const QRegularExpression years(QStringLiteral("^ {26}---(\\d{4})-(\\d{4})$"));
  const QRegularExpressionMatch match = years.match(Line(1));
  ASSERT_TRUE(match.hasMatch()) << Line(1).toStdString();
  // 26 spaces, three hyphens, two four-digit years and the hyphen between them: 26 + 3 + 8 + 1 =
  // 38.
  EXPECT_EQ(Line(1).size(), 38);
  EXPECT_LT(match.captured(1).toInt(), match.captured(2).toInt());
}

TEST_F(BuiltinLines, HeadingsCarryDatesThatGoForwardWithinTheYears) {
  static const QRegularExpression years(QStringLiteral("(\\d{4})-(\\d{4})$"));
  const QRegularExpressionMatch span = years.match(Line(1));
  ASSERT_TRUE(span.hasMatch());
  const int first_year = span.captured(1).toInt();
  const int last_year = span.captured(2).toInt();

  // Title, optional gap, year, then month (with an optional day) or season.
  static const QRegularExpression heading(QStringLiteral(
      "^(\\p{Han}+)( *)(\\d{4})年(?:([1-9]|1[0-2])月(?:([1-9]|[12]\\d|3[01])日)?|([春夏秋冬]))$"));
  const QString seasons = QStringLiteral("春夏秋冬");

  int with_gap = 0;
  int previous = 0;  // year * 100 + month; a season counts from its first month
  for (int index : kHeadings) {
    SCOPED_TRACE("line " + std::to_string(index) + ": " + Line(index).toStdString());
    const QRegularExpressionMatch m = heading.match(Line(index));
    // Fatal, because the captures read below mean nothing without a match.
    ASSERT_TRUE(m.hasMatch());
    const qsizetype gap = m.capturedLength(2);
    EXPECT_TRUE(gap == 0 || (gap >= 3 && gap <= 5)) << gap << " spaces";
    if (gap > 0) ++with_gap;
    // Checks both ways: the one listed heading must have a day, and the others must not. The
    // season check works alike.
    EXPECT_EQ(m.hasCaptured(5), index == kHeadingWithDay) << "day";
    EXPECT_EQ(m.hasCaptured(6), index == kHeadingWithSeason) << "season";

    const int year = m.captured(3).toInt();
    EXPECT_GE(year, first_year);
    EXPECT_LE(year, last_year);
    // The position in the seasons string gives the first month: 春 is 0 and gives 3, 夏 6, 秋 9, 冬
    // 12.
    const int month = m.hasCaptured(6) ? 3 + 3 * static_cast<int>(seasons.indexOf(m.captured(6)))
                                       : m.captured(4).toInt();
    // Strictly greater, so two headings in the same month fail; the day is not compared. Months
    // stay at or below 12, so year * 100 keeps the years apart.
    EXPECT_GT(year * 100 + month, previous);
    previous = year * 100 + month;
  }
  EXPECT_EQ(with_gap, 5);
}

TEST_F(BuiltinLines, NoteHasTwoCharacterLabelAndOneLine) {
  EXPECT_EQ(Line(kNoteLabel).size(), 2);
  EXPECT_TRUE(IsHan(Line(kNoteLabel))) << Line(kNoteLabel).toStdString();
  EXPECT_FALSE(Line(kNoteText).isEmpty());
  for (QChar c : Line(kNoteText)) EXPECT_GE(c.unicode(), 0x80) << "ASCII in the note";
}

TEST_F(BuiltinLines, VerseIsChineseWithFullWidthPunctuation) {
  for (int index : Expand(kVerse)) {
    const QString& line = Line(index);
    SCOPED_TRACE("line " + std::to_string(index) + ": " + line.toStdString());
    ASSERT_FALSE(line.isEmpty());
    bool punctuated = false;
    for (QChar c : line) {
      const bool punctuation = kFullWidthPunctuation.contains(c);
      punctuated = punctuated || punctuation;
      // Tests one UTF-16 unit at a time, so a Han character outside the basic plane, stored as a
      // surrogate pair, would fail.
      EXPECT_TRUE(punctuation || IsHan(QString(c)))
          << "U+" << std::hex << static_cast<int>(c.unicode());
    }
    EXPECT_TRUE(punctuated);
  }
}

TEST_F(BuiltinLines, EveryLineConvertsToCodePage936WithoutLoss) {
  for (int index = 0; index < kLineCount; ++index) {
    const QString& line = Line(index);
    SCOPED_TRACE("line " + std::to_string(index) + ": " + line.toStdString());
    const QByteArray utf8 = line.toUtf8();
    const std::string ansi =
        reader::codec::FromUtf8(std::string_view(utf8.constData(), utf8.size()));
    // The patterns in the other tests leave no room for an ASCII '?' in the text, and 0x3F is no
    // trail byte in code page 936, so one found here comes from the conversion.
    EXPECT_EQ(ansi.find('?'), std::string::npos);
    EXPECT_EQ(reader::codec::ToUnicode(ansi), line);
    // Below 0x80 a byte is the ASCII character; above it, two bytes make one character.
    qsizetype expected_bytes = 0;
    // The title, for example, has 5 Han characters and 6 spaces, so 5 * 2 + 6 = 16 bytes.
    for (QChar c : line) expected_bytes += c.unicode() < 0x80 ? 1 : 2;
    EXPECT_EQ(static_cast<qsizetype>(ansi.size()), expected_bytes);
  }
}

TEST_F(BuiltinLines, AreTheLinesTheWindowOpensWith) {
  reader::TForm1 form(nullptr);
  const reader::LineList& items = form.ListBox1->Items();
  ASSERT_EQ(items.Count(), kLineCount);
  // No line is selected when the window opens.
  EXPECT_EQ(items.ItemIndex(), -1);
  for (int index = 0; index < kLineCount; ++index) {
    const QByteArray utf8 = Line(index).toUtf8();
    // The list holds code page 936 bytes, so the file's UTF-8 line is converted before comparing.
    EXPECT_EQ(std::string(items.Strings(index)),
              reader::codec::FromUtf8(std::string_view(utf8.constData(), utf8.size())))
        << "line " << index;
  }
}

}  // namespace
