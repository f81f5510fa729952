// The reading view: a second, resizable window on the lines the main window's
// list shows, read from the same line store with no copy and shown in the
// list's encoding. Every line is shown whole: wrapped at the window's width
// on character boundaries (or unwrapped, with horizontal scrolling), with its
// 1-based number in a gutter. Only the lines on the screen are laid out, and
// a line longer than kPieceBytes is laid out a piece at a time (unwrapped, it
// continues on further rows of kUnwrappedPieceBytes each), so a line of
// 100 MB or two billion lines cost what ten do. The vertical scroll bar
// counts rows (lines, or the matching lines while a filter is on); the top of
// the screen is a row, a piece of it and a visual row inside that piece.
//
// The view and the list share one current line: selecting a line here selects
// it in the list as a click there would, and a selection in the list moves
// the view to it. When the list's lines change, the view shows the new ones.
//
// User-interface thread only; the filter's workers read the store while it
// runs and are stopped before the list changes it (LinesChanging).
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QTextLayout>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Encoding.h"
#include "FindMatcher.h"
#include "filter.h"
#include "line_list.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QPainter;
class QTextLayout;

namespace reader {
class SearchRun;
}  // namespace reader

namespace reader::platform {
class TListBox;
}  // namespace reader::platform

namespace reader::tools {

class ReadingView;
struct FindQuery;

// Opens the reading view of `list` at its selected line, or brings the one
// already open to the front there. `main_window` is the window that shows
// the list (its file dialog names the file shown); `last_find`, when there
// was one, is shown in a view opened now, as it is in one already open.
ReadingView* OpenReadingView(platform::TListBox& list, QWidget* main_window,
                             const FindQuery* last_find);

// A place in the text: a line and a byte offset inside it, on a character
// boundary.
struct TextPosition {
  std::int32_t line = 0;
  std::size_t byte = 0;
  auto operator<=>(const TextPosition&) const = default;
};

class ReadingView : public QAbstractScrollArea, private reader::LineListObserver {
  Q_OBJECT

 public:
  static constexpr std::size_t kPieceBytes = 16 * 1024;
  // Unwrapped, a line longer than one piece shows as rows of this many bytes
  // each: a screen of such rows lays out no more than a wrapped screen does.
  static constexpr std::size_t kUnwrappedPieceBytes = 1024;

  ReadingView(platform::TListBox& list, QWidget* main_window);
  ~ReadingView() override;

  platform::TListBox& List() const noexcept { return list_; }

  // The line the caret is on; -1 when there are no lines.
  std::int32_t CurrentLine() const noexcept;
  // Puts the caret at the start of `line` and scrolls it into view; with
  // `tell_list`, also selects it in the list as a click there would.
  void GoToLine(std::int32_t line, bool tell_list = true);

  bool Wrapping() const noexcept { return wrap_; }
  void SetWrapping(bool wrap);

  // Highlights the matches of `text` (found as the find finds it, in the
  // list's encoding; with `regex` a regular expression) in every visible
  // line; an empty text, or a pattern that does not compile, highlights
  // nothing.
  void SetHighlight(const QString& text, bool match_case = false, bool regex = false);
  const QString& HighlightText() const noexcept { return highlight_.Text(); }

  // The selection: from the anchor to the caret, in either order.
  void Select(TextPosition anchor, TextPosition caret);
  TextPosition Caret() const noexcept { return caret_; }
  TextPosition Anchor() const noexcept { return anchor_; }
  bool HasSelection() const noexcept { return anchor_ != caret_; }
  // The selected text decoded, lines joined by "\n"; none when it would run
  // past the clipboard limit.
  std::optional<QString> SelectedText() const;
  // Copies the selection (or the current line, when nothing is selected) to
  // the clipboard; a range past the limit gets a message and copies nothing.
  void Copy();
  // The most bytes a copy takes (256 MiB); tests set a smaller one.
  static void SetCopyLimit(std::size_t bytes);

  // The filter: only the lines that match, found on worker threads.
  void StartFilter(const QString& text, bool match_case, bool regex);
  void ClearFilter();
  bool FilterRunning() const noexcept { return static_cast<bool>(filter_thread_.joinable()); }
  bool Filtered() const noexcept { return matches_.has_value(); }
  // Rows the scroll bar counts, and the line each shows.
  std::int32_t RowCount() const noexcept;
  std::int32_t LineOfRow(std::int32_t row) const noexcept;
  // The filter bar's text field, its check boxes and its message label.
  QLineEdit* FilterField() const noexcept { return field_; }
  QCheckBox* MatchCaseBox() const noexcept { return match_case_; }
  QCheckBox* RegexBox() const noexcept { return regex_; }
  QLabel* FilterMessage() const noexcept { return message_; }

  // The visual rows line `line` takes at the present width (layout for
  // tests); and the text shown for one of its pieces.
  int VisualRows(std::int32_t line);
  int PieceCount(std::int32_t line) const;
  QString PieceText(std::int32_t line, int piece);
  // The rows of the screen: for each visual row, its line and the
  // characters it shows (tests, accessibility).
  struct ScreenRow {
    std::int32_t line;
    QString text;
    bool first;  // the line's first visual row, which carries its number
  };
  std::vector<ScreenRow> ScreenRows();
  // The text position at a viewport point.
  TextPosition PositionAt(const QPoint& point);
  // The caret's line decoded (of a line longer than kPieceBytes, the piece
  // the caret is in), and the caret as a character offset in that text.
  QString CaretLineText() const;
  int CaretCharacter() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // LineListObserver
  void UpdatesSuspended(bool suspended) override;
  void LinesChanged(bool to_top) override;
  void SelectionChanged(std::int32_t previous, std::int32_t current) override;
  void FileLinesShown(std::string_view native_path) override;
  void LinesChanging() noexcept override;
  void ListGone() noexcept override;

  // Where a line's pieces start: [0, k * about kPieceBytes ...], each on a
  // character boundary. Found as far as needed, and kept for long lines.
  std::size_t PieceStart(std::int32_t line, int piece) const;
  int PieceOf(std::int32_t line, std::size_t byte) const;
  // A piece decoded and laid out at the present width, with the map from
  // its characters back to bytes.
  struct Laid {
    std::unique_ptr<QTextLayout> layout;
    std::vector<std::size_t> bytes;  // bytes[c]: the byte offset of char c
    std::size_t start = 0;           // the piece's first byte in its line
    std::size_t end = 0;
  };
  // Laid out pieces are kept a while: a screen paints, scrolls and finds its
  // caret in the same few pieces.
  std::shared_ptr<const Laid> Layout(std::int32_t line, int piece);
  Laid MakeLayout(std::int32_t line, int piece);
  struct LaidKey {
    std::int32_t line;
    int piece;
    int width;  // 0 unwrapped
    platform::EncodingId encoding;
    bool operator==(const LaidKey&) const = default;
  };
  static constexpr std::size_t kLaidCache = 160;
  static constexpr std::size_t kLaidCacheBytes = 8 * kPieceBytes;
  std::size_t cached_bytes_ = 0;
  std::vector<std::pair<LaidKey, std::shared_ptr<const Laid>>> laid_cache_;
  int PieceRows(std::int32_t line, int piece);
  int TextWidth() const;
  int GutterWidth() const;
  int RowHeight() const;

  // The screen's top: row, piece, visual row in the piece.
  struct Top {
    std::int32_t row = 0;
    int piece = 0;
    int sub = 0;
  };
  void ScrollRows(int visual_rows);
  void ScrollTo(Top top);
  void EnsureCaretVisible();
  // The caret's point in the viewport, or the top left when it is off the
  // screen.
  QPoint CaretPoint();
  // Calls visit(line, piece, laid, y) for each laid-out piece on the screen,
  // from the top, `y` being the viewport position of its first row; a visit
  // that returns true ends the walk.
  template <class Visit>
  void ForEachShownPiece(const Visit& visit);
  // The bytes of the caret's line that CaretLineText reads out.
  std::pair<std::size_t, std::size_t> CaretSpan() const;
  void MoveCaret(TextPosition to, bool extend);
  std::int32_t RowOfLine(std::int32_t line) const noexcept;
  std::size_t PreviousBoundary(std::int32_t line, std::size_t byte);
  std::size_t NextBoundary(std::int32_t line, std::size_t byte);
  platform::EncodingId Encoding() const;
  void UpdateTitle();
  // The first time the view opens (no place remembered): beside or over the
  // main window, on its screen.
  void PlaceFirstTime();
  void UpdateScrollBars();
  // An unwrapped row longer than this many characters draws only what the
  // viewport shows of it.
  static constexpr int kDrawWhole = 512;
  void DrawVisible(QPainter& painter, const QTextLayout& layout, QPointF origin,
                   const QList<QTextLayout::FormatRange>& formats);
  void Highlights(const Laid& laid, std::int32_t line, QList<QTextLayout::FormatRange>& out);
  void FindNext(bool down);
  void PollFilter();
  void StopFilter() noexcept;
  void ShowFilterMessage(const QString& text, bool error);
  void ResetPieces();

  platform::TListBox& list_;
  QWidget* main_window_;
  std::string file_name_;  // in the file system's form; empty: the program's own lines
  bool wrap_ = true;
  Top top_;
  int horizontal_ = 0;
  TextPosition anchor_;
  TextPosition caret_;
  bool dragging_ = false;
  // The highlight, made when first painted in the encoding the lines show in.
  FindMatcher highlight_;
  // Found as far as needed, by const readers too.
  mutable std::unordered_map<std::int32_t, std::vector<std::size_t>> pieces_;
  mutable platform::EncodingId pieces_encoding_ = platform::EncodingId::kGbk;
  int widest_ = 0;  // the widest unwrapped piece painted, for the scroll bar
  bool list_gone_ = false;

  // The filter bar.
  QWidget* bar_ = nullptr;
  QLineEdit* field_ = nullptr;
  QCheckBox* match_case_ = nullptr;
  QCheckBox* regex_ = nullptr;
  QPushButton* filter_button_ = nullptr;
  QLabel* message_ = nullptr;
  QTimer poll_;
  // A running filter: its thread, what it shares with the workers, and the
  // pattern and text it reads. Only the thread writes filter_result_ and
  // filter_error_, before it sets filter_done_.
  std::thread filter_thread_;
  FilterControl filter_control_;
  std::unique_ptr<LineRegex> filter_regex_;
  std::string filter_needle_;
  std::optional<MatchedLines> filter_result_;
  bool filter_failed_ = false;
  std::atomic<bool> filter_done_{false};
  std::optional<MatchedLines> matches_;
  std::unique_ptr<SearchRun> search_;
  bool search_down_ = true;
};

}  // namespace reader::tools
