// The on-screen list of lines: a view of the core line list with a single
// selection, the lines in the order they were added (never sorted). It paints
// only the rows that can be seen, straight from the line store, so its cost is
// the same for ten lines and two billion. The scroll bar counts rows; there is
// no horizontal scrolling, a long line is cut at the right edge.
//
// The user selects with the mouse, the navigation keys and, when it is on, the
// type-ahead; those selections raise OnClick. Selecting from code
// (Items().SetItemIndex) scrolls the line into view but raises nothing.
#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AccessibleList.h"
#include "Encoding.h"
#include "line_list.h"
#include "type_ahead.h"

namespace reader::platform {

class TListBox final : public QAbstractScrollArea,
                       public AccessibleList,
                       private reader::LineListObserver {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);
  ~TListBox() override;

  // The lines this list shows; owned by the list.
  reader::LineList& Items() override { return items_; }
  const reader::LineList& Items() const override { return items_; }

  // Row height in pixels: the line height of the list's font, unless a
  // height was set.
  int ItemHeight() const { return item_height_; }
  // Sets the row height in pixels; 0 returns to the font's line height.
  void SetItemHeight(int pixels);
  // The greatest height up to `height` at which the list shows a whole number
  // of rows and nothing of a further one; never less than one row.
  int IntegralHeight(int height) const;

  // Whether typed characters search the lines (on at first). When off, they
  // go on to the window.
  void SetAutoComplete(bool on);
  bool AutoComplete() const { return auto_complete_; }
  // The first visible row.
  int TopIndex() const;
  // Scrolls so that `row` shows with at least `context` rows of the list on
  // either side of it (fewer where the view or the list has not that many):
  // a row already shown so stays where it is, any other comes to the middle.
  void ScrollToShow(std::int32_t row, int context);
  // Scrolls so that `row` is the first visible row, as far as the rows go:
  // the last page never scrolls past the last row.
  void SetTopIndex(int row);

  // Which encoding a file's lines show in, as the list's owner decides it
  // (user-interface thread). Unset, every file shows in code page 936.
  struct FileEncodings {
    // How many bytes of a file's first lines `of_file` is given at most.
    std::size_t head_bytes = 0;
    // The encoding of the file at `path` (absolute, the file system's form)
    // whose text starts with `head`, `cut` when the text goes on.
    std::function<EncodingId(std::string_view path, std::string_view head, bool cut)> of_file;
    // The encoding a file with no choice of its own shows in, going by the
    // start of its text, `head` (perhaps empty, perhaps cut short).
    std::function<EncodingId(std::string_view head)> of_new_file;
  };
  void SetFileEncodings(FileEncodings encodings) { file_encodings_ = std::move(encodings); }

  // The encoding the rows are shown in: what is painted, read out to
  // assistive technology, copied and matched by the type-ahead. The lines'
  // bytes and where they split never change with it. The program's own lines
  // (all but a file's) are code page 936 text and show as such whenever they
  // are put in; a file's lines show in the encoding of that file
  // (FileEncodings). Setting an encoding shows the lines now there in it.
  void SetEncoding(EncodingId id);
  EncodingId Encoding() const noexcept { return encoding_; }
  // The encoding a file's lines are in: the shown file's, else the one a
  // file with no choice of its own would be shown in (the GB family's under
  // detection).
  EncodingId FileEncoding() const;
  // Whether the lines are a file's, and which file's (absolute, the file
  // system's form; empty for the program's own lines).
  bool ShowsFile() const noexcept { return !shown_file_.empty(); }
  const std::string& ShownFile() const noexcept { return shown_file_; }
  // The text of row `row` in the current encoding, as it is painted, read out
  // and copied: the whole line, or at most `bytes` bytes of it cut where a
  // character ends; empty for a row outside the list.
  QString RowText(std::int32_t row) const { return RowText(row, std::string_view::npos); }
  QString RowText(std::int32_t row, std::size_t bytes) const override;

  // The millisecond tick count the type-ahead measures pauses with.
  void SetClock(std::function<std::uint32_t()> clock);

  // Raised when the user changes the selection.
  std::function<void()> OnClick;
  // Selects `row` (inside the list) as a click on it would: scrolls it into
  // view and raises OnClick. For another view of the same lines.
  void SelectByUser(std::int32_t row) { SelectByUser(row, true); }

  // How many times the rows were painted.
  int PaintCount() const { return paint_count_; }

  // The row under `point` (viewport coordinates); -1 where there is none.
  std::int32_t RowAt(const QPoint& point) const override;
  // The row's rectangle in viewport coordinates (it may lie outside).
  QRect RowRect(std::int32_t row) const override;
  // Whether the row's text runs past the list's right edge, so that it is
  // drawn cut there.
  bool RowCut(std::int32_t row) const;
  // Parts of the selected row's text to mark (a match found in it): given
  // the row and the text it shows, the characters [first, first + count) of
  // that text to draw on a marker's colour. Unset (as at first), the row is
  // drawn plain.
  using RowMarks =
      std::function<std::vector<std::pair<int, int>>(std::int32_t row, const QString& shown)>;
  void SetSelectedRowMarks(RowMarks marks) {
    selected_row_marks_ = std::move(marks);
    viewport()->update();
  }

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // LineListObserver
  void UpdatesSuspended(bool suspended) override;
  void LinesChanged(bool to_top) override;
  void SelectionChanged(std::int32_t previous, std::int32_t current) override;
  void FileLinesShown(std::string_view native_path) override;

  // The encoding a file with no choice of its own would show in, by the
  // start of its text (FileEncodings::of_new_file).
  EncodingId NewFileEncoding(std::string_view head) const;

  void TextComing(std::string_view head) noexcept override;

  // AccessibleList
  void SetAccessible(TListBoxAccessible* accessible) override { accessible_ = accessible; }

  // Rows that fit whole in the viewport (0 when not even one does).
  int WholeRows() const;
  // Whether the row lies entirely inside the viewport.
  bool FullyVisible(std::int32_t row) const;
  // The row that carries the focus rectangle: the selected one, else the
  // first; -1 in an empty list.
  std::int32_t CaretRow() const;

  void UpdateScrollRange();
  void ScrollIntoView(std::int32_t row);
  void RepaintRow(std::int32_t row);
  // Selects `row` for the user: scrolls it into view and raises OnClick when
  // the selection changed, or always when `click_always`.
  void SelectByUser(std::int32_t row, bool click_always);
  void PressAt(const QPoint& position);
  void DragTo(const QPoint& position);
  // Runs a navigation key; false when `key` is not one.
  bool Navigate(int key);
  // Feeds each character of `text` to the type-ahead. True when one of them
  // is to be passed on to the window.
  bool TypeText(const QString& text);

  reader::LineList items_;
  reader::TypeAhead type_ahead_;
  std::function<std::uint32_t()> clock_;
  int item_height_ = 1;
  int fixed_item_height_ = 0;  // 0: follow the font
  bool auto_complete_ = true;
  EncodingId encoding_ = EncodingId::kGbk;
  FileEncodings file_encodings_;
  std::string shown_file_;
  int paint_count_ = 0;
  RowMarks selected_row_marks_;
  int wheel_remainder_ = 0;
  bool wait_cursor_ = false;  // the wait cursor shows for a bulk change
  TListBoxAccessible* accessible_ = nullptr;
};

}  // namespace reader::platform
