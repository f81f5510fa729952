#include "TListBox.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>

#include "Codec.h"
#include "ContentLostNotice.h"
#include "Guard.h"
#include "TListBoxAccessible.h"
#include "cp936.h"

namespace reader::platform {
namespace {

constexpr int kTextMargin = 2;
constexpr int kBorderWidth = 2;
constexpr int kWheelNotch = 120;

// A path made absolute by its letters alone, against the current folder.
std::string AbsolutePath(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  return QFile::encodeName(QDir::currentPath()).toStdString() + '/' + std::string(path);
}

std::uint32_t SteadyTicks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cut to 32 bits makes the count wrap to zero about every 49.7 days, so two readings should
  // be compared by unsigned subtraction, not by which is greater.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Bytes of a line worth decoding for a row `width` pixels wide: no character
// is drawn narrower than half a pixel, and a double-byte one takes two bytes.
std::size_t PaintedBytes(int width) {
  // Four bytes per pixel follow from two characters of two bytes each. A width of 400 gives 1600
  // bytes; a width of 200 would give 800 and is raised to 1024, and a negative width counts as 0.
  return std::max<std::size_t>(1024, static_cast<std::size_t>(std::max(width, 0)) * 4);
}

// The row an arrow, page or Home/End key moves the selection to, from
// `selected` (-1 for none) in a list of `count` > 0 lines with pages of
// `page` rows; -1 when `key` is none of them.
std::int32_t NavigationTarget(int key, std::int32_t selected, std::int32_t count, int page) {
  // Targets are worked out in 64 bits because a row near the 32-bit limit plus a page would
  // overflow before the clamp could pull it back.
  const std::int64_t last = count - 1;
  // With no selection, the first key press lands on row 0 whatever its direction; End alone goes
  // to the last row.
  if (selected < 0) {
    switch (key) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
        return 0;
      case Qt::Key_End:
        return static_cast<std::int32_t>(last);
      default:
        return -1;
    }
  }
  std::int64_t target;
  switch (key) {
    case Qt::Key_Up:
      target = std::int64_t{selected} - 1;
      break;
    case Qt::Key_Down:
      target = std::int64_t{selected} + 1;
      break;
    case Qt::Key_PageUp:
      target = std::int64_t{selected} - page;
      break;
    case Qt::Key_PageDown:
      target = std::int64_t{selected} + page;
      break;
    case Qt::Key_Home:
      target = 0;
      break;
    case Qt::Key_End:
      target = last;
      break;
    default:
      return -1;
  }
  // Moves past either end stop there: with 8 lines, row 5 and a page of 10, PageDown asks for 15
  // and gets 7, PageUp asks for -5 and gets 0.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, last));
}

// Probes with a one-line list, where a navigation key yields row 0 and another key yields -1, so
// the set of keys is kept in one place.
bool IsNavigationKey(int key) { return NavigationTarget(key, 0, 1, 1) >= 0; }

// At most `bytes` bytes of `line` decoded in `id`, cut where a character
// ends, never inside one.
QString DecodeStart(EncodingId id, std::string_view line, std::size_t bytes) {
  if (line.size() <= bytes) return Decode(id, line);
  std::size_t end = 0;
  while (end < bytes) end += CharLength(id, line, end);
  return Decode(id, line.substr(0, end));
}

}  // namespace

TListBox::TListBox(QWidget* parent) : QAbstractScrollArea(parent), clock_(&SteadyTicks) {
  TListBoxAccessible::Install();
  items_.SetPathText(&reader::codec::FromNativePath);
  items_.SetObserver(this);
  type_ahead_.SetRule(Info(encoding_).rule);
  new ContentLostNotice(this);

  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(kBorderWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);

  item_height_ = std::max(1, fontMetrics().height());
  UpdateScrollRange();
}

TListBox::~TListBox() {
  // The line list is a member and outlives this body, so it is cut off first; otherwise it could
  // still call an observer that is already partly destroyed.
  items_.SetObserver(nullptr);
  if (accessible_ != nullptr) accessible_->Detach();
}

int TListBox::TopIndex() const { return verticalScrollBar()->value(); }

void TListBox::SetTopIndex(int row) {
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(std::clamp(row, bar->minimum(), bar->maximum()));
}

void TListBox::SetItemHeight(int pixels) {
  // Zero, or a negative value turned into zero, means that the height follows the font;
  // changeEvent tests this field before it measures a new font.
  fixed_item_height_ = std::max(pixels, 0);
  item_height_ = std::max(1, fixed_item_height_ > 0 ? fixed_item_height_ : fontMetrics().height());
  UpdateScrollRange();
  viewport()->update();
}

void TListBox::SetAutoComplete(bool on) {
  auto_complete_ = on;
  // Without the search, composed text has nowhere to go.
  setAttribute(Qt::WA_InputMethodEnabled, on);
}

// The frame is taken off before dividing and put back afterwards. With rows of 16 and a frame of 2
// pixels a side, a height of 110 leaves 106, which holds 6 rows, so the result is 100; a height of
// 10 still gives one row, 20.
int TListBox::IntegralHeight(int height) const {
  const int frame = 2 * frameWidth();
  const int rows = std::max(1, (height - frame) / item_height_);
  return rows * item_height_ + frame;
}

void TListBox::SetClock(std::function<std::uint32_t()> clock) {
  // An empty function restores the steady clock, so TypeText can call clock_ without testing it.
  clock_ = clock ? std::move(clock) : std::function<std::uint32_t()>(&SteadyTicks);
}

int TListBox::WholeRows() const { return viewport()->height() / item_height_; }

QRect TListBox::RowRect(std::int32_t row) const {
  // Rows far from the top lie far outside; keep the arithmetic in range.
  const std::int64_t offset = std::int64_t{row} - TopIndex();
  // In a list of two billion lines the product passes the range of int. The clamp to 16777216
  // either way keeps such a row far outside the viewport and the cast to int valid.
  const std::int64_t y = std::clamp<std::int64_t>(offset * item_height_, -(1 << 24), 1 << 24);
  return QRect(0, static_cast<int>(y), viewport()->width(), item_height_);
}

bool TListBox::FullyVisible(std::int32_t row) const {
  const std::int64_t offset = std::int64_t{row} - TopIndex();
  // When not even one row fits, WholeRows is 0 and no row counts as fully visible, so
  // ScrollIntoView then puts the wanted row at the top.
  return offset >= 0 && offset < WholeRows();
}

std::int32_t TListBox::CaretRow() const {
  if (items_.Count() == 0) return -1;
  return std::max(items_.ItemIndex(), 0);
}

QString TListBox::RowText(std::int32_t row, std::size_t bytes) const {
  if (row < 0 || row >= items_.Count()) return {};
  return DecodeStart(encoding_, items_.LineAt(row), bytes);
}

void TListBox::FileLinesShown(std::string_view native_path) {
  shown_file_ = AbsolutePath(native_path);
  if (!file_encodings_.of_file) {
    SetEncoding(EncodingId::kGbk);
    return;
  }
  // The first lines' bytes, with one line end between them, as the file's
  // text starts (a CR LF as LF, which is as much UTF-8 as it was).
  std::string head;
  bool cut = false;
  for (std::int32_t row = 0; row < items_.Count(); ++row) {
    const std::string_view line = items_.LineAt(row);
    const std::size_t room = file_encodings_.head_bytes - head.size();
    if (line.size() >= room) {
      head.append(line.substr(0, room));
      cut = line.size() > room || row + 1 < items_.Count();
      break;
    }
    head.append(line);
    if (row + 1 < items_.Count()) head.push_back('\n');
  }
  SetEncoding(file_encodings_.of_file(shown_file_, head, cut));
}

EncodingId TListBox::NewFileEncoding(std::string_view head) const {
  if (!file_encodings_.of_new_file) return EncodingId::kGbk;
  return file_encodings_.of_new_file(
      head.substr(0, std::min(head.size(), file_encodings_.head_bytes)));
}

EncodingId TListBox::FileEncoding() const { return ShowsFile() ? encoding_ : NewFileEncoding({}); }

void TListBox::SetEncoding(EncodingId id) {
  if (id == encoding_) return;
  encoding_ = id;
  type_ahead_.SetRule(Info(id).rule);
  viewport()->update();
  // The rows' names are read from the lines each time they are asked for;
  // assistive technology is told that the shown ones changed.
  if (accessible_ != nullptr && QAccessible::isActive()) {
    const std::int64_t top = TopIndex();
    const std::int64_t last = std::min<std::int64_t>(items_.Count() - 1, top + WholeRows());
    for (std::int64_t row = top; row <= last; ++row) {
      QAccessibleEvent changed(this, QAccessible::NameChanged);
      changed.setChild(static_cast<int>(row));
      QAccessible::updateAccessibility(&changed);
    }
  }
}

std::int32_t TListBox::RowAt(const QPoint& point) const {
  // A negative y has to be refused here, because integer division rounds toward zero: -5 / 16 is 0
  // and would pass for the top row.
  if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width()) return -1;
  const std::int64_t row = std::int64_t{TopIndex()} + point.y() / item_height_;
  return row < items_.Count() ? static_cast<std::int32_t>(row) : -1;
}

bool TListBox::RowCut(std::int32_t row) const {
  if (row < 0 || row >= items_.Count()) return false;
  // The text starts after the left margin, so the margin is taken from the width before comparing.
  const int room = viewport()->width() - kTextMargin;
  const std::size_t limit = PaintedBytes(room);
  // More bytes than the row can show are cut whatever they are.
  if (items_.LineAt(row).size() > limit) return true;
  return fontMetrics().horizontalAdvance(RowText(row, limit)) > room;
}

void TListBox::UpdateScrollRange() {
  const int whole = WholeRows();
  const std::int32_t count = items_.Count();
  const int page = std::max(whole, 1);
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(page);
  // The greatest value puts the last line on the bottom row: 100 lines with 10 whole rows give 0
  // to 90. When no row fits whole, the page counts as 1, so 5 lines give 0 to 4 and each can still
  // be brought to the top.
  bar->setRange(0, count > whole ? count - page : 0);
}

void TListBox::ScrollIntoView(std::int32_t row) {
  if (row < 0 || FullyVisible(row)) return;
  const std::int32_t top = TopIndex();
  if (row < top) {
    verticalScrollBar()->setValue(row);
  } else {
    // Scrolls just far enough to make the row the last whole one: row 25 with 10 whole rows sets
    // the top to 16, showing 16 to 25.
    verticalScrollBar()->setValue(row - std::max(WholeRows(), 1) + 1);
  }
}

void TListBox::ScrollToShow(std::int32_t row, int context) {
  if (row < 0 || row >= items_.Count()) return;
  const int rows = std::max(WholeRows(), 1);
  const int margin = std::clamp(context, 0, (rows - 1) / 2);
  const std::int64_t offset = std::int64_t{row} - TopIndex();
  if (offset >= margin && offset < rows - margin) return;
  // The scroll bar keeps the value within the list.
  verticalScrollBar()->setValue(row - rows / 2);
}

void TListBox::RepaintRow(std::int32_t row) {
  if (row < 0) return;
  const QRect rect = RowRect(row);
  if (rect.intersects(viewport()->rect())) viewport()->update(rect);
}

// LineListObserver

void TListBox::TextComing(std::string_view head) noexcept {
  // The text's first screen, drawn once where nobody sees it, as paintEvent
  // will draw it: the glyphs its rows need (and fonts to fall back on for
  // them) are made now, while other threads split the text, instead of when
  // the list first paints it.
  try {
    const int width = std::max(viewport()->width(), 1);
    QImage scratch(width, item_height_, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setFont(font());
    const std::size_t limit = PaintedBytes(viewport()->width() - kTextMargin);
    const int ascent = painter.fontMetrics().ascent();
    // The file's own choice is not known yet: the default's guess.
    const EncodingId coming = NewFileEncoding(head);
    std::size_t at = 0;
    for (int row = 0; row <= WholeRows() && at < head.size(); ++row) {
      const std::size_t end =
          std::min(head.find_first_of(std::string_view("\r\n\0", 3), at), head.size());
      painter.drawText(QPoint(kTextMargin, ascent),
                       DecodeStart(coming, head.substr(at, end - at), limit));
      if (end == head.size() || head[end] == '\0') break;
      at = end + (head[end] == '\r' && end + 1 < head.size() && head[end + 1] == '\n' ? 2 : 1);
    }
  } catch (...) {
    // Only the first paint is slower.
  }
}

void TListBox::UpdatesSuspended(bool suspended) {
  setUpdatesEnabled(!suspended);
  // A bulk change on the screen (a file being read) runs to its end before
  // the window handles anything else; the wait cursor says so meanwhile.
  if (suspended && isVisible()) {
    // Override cursors form a stack, so wait_cursor_ records that one was pushed. The resume then
    // pops it even if the list was hidden meanwhile, and pops nothing if the list was hidden at
    // the start.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    wait_cursor_ = true;
  } else if (!suspended && wait_cursor_) {
    QGuiApplication::restoreOverrideCursor();
    wait_cursor_ = false;
  }
  if (!suspended) viewport()->update();
}

void TListBox::LinesChanged(bool to_top) {
  UpdateScrollRange();
  if (to_top) {
    // Replaced or cleared: these are the program's own lines until a file's
    // are said to be shown.
    shown_file_.clear();
    SetEncoding(EncodingId::kGbk);
    verticalScrollBar()->setValue(0);
    if (accessible_ != nullptr) accessible_->DropRows();
  }
  viewport()->update();
}

void TListBox::SelectionChanged(std::int32_t previous, std::int32_t current) {
  // With nothing selected the focus rectangle sits on the first row.
  RepaintRow(std::max(previous, 0));
  // Both rows are repainted at their present places before scrolling. If the scroll bar then
  // moves, scrollContentsBy repaints the whole viewport.
  RepaintRow(std::max(current, 0));
  ScrollIntoView(current);
  if (current >= 0 && QAccessible::isActive()) {
    QAccessibleEvent selection(this, QAccessible::Selection);
    selection.setChild(current);
    QAccessible::updateAccessibility(&selection);
    if (hasFocus()) {
      QAccessibleEvent focus(this, QAccessible::Focus);
      focus.setChild(current);
      QAccessible::updateAccessibility(&focus);
    }
  }
}

// Painting

void TListBox::paintEvent(QPaintEvent* event) {
  Guarded([&] {
    ++paint_count_;
    const std::int32_t count = items_.Count();
    if (count == 0 && !hasFocus()) return;
    QPainter painter(viewport());
    painter.setFont(font());
    // The colours of the widget's state: active, inactive or disabled.
    QPalette colors = palette();
    colors.setCurrentColorGroup(!isEnabled()       ? QPalette::Disabled
                                : isActiveWindow() ? QPalette::Active
                                                   : QPalette::Inactive);
    const QRect area = event->rect();
    const std::int64_t top = TopIndex();
    const std::int64_t first = top + std::max(area.top(), 0) / item_height_;
    const std::int64_t last =
        std::min<std::int64_t>(count - 1, top + std::max(area.bottom(), 0) / item_height_);
    const std::size_t limit = PaintedBytes(viewport()->width() - kTextMargin);
    const int ascent = painter.fontMetrics().ascent();
    const std::int32_t selected = items_.ItemIndex();
    for (std::int64_t row = first; row <= last; ++row) {
      const auto index = static_cast<std::int32_t>(row);
      const QRect rect = RowRect(index);
      if (index == selected) {
        painter.fillRect(rect, colors.brush(QPalette::Highlight));
        painter.setPen(colors.color(QPalette::HighlightedText));
      } else {
        painter.setPen(colors.color(QPalette::Text));
      }
      const QString text = RowText(index, limit);
      const QPoint origin(rect.left() + kTextMargin, rect.top() + ascent);
      if (index == selected && selected_row_marks_) {
        // The marks on the marker's colour, the row's text over them, and the
        // marked characters again in the text's own dark colour, readable there.
        const QFontMetrics metrics = painter.fontMetrics();
        std::vector<QRect> marked;
        for (const auto& [mark_start, mark_length] :
             selected_row_marks_(items_.ItemIndex(), text)) {
          const int from = std::clamp(mark_start, 0, static_cast<int>(text.size()));
          const int to = std::clamp(mark_start + mark_length, from, static_cast<int>(text.size()));
          if (from == to) continue;
          const int x0 = origin.x() + metrics.horizontalAdvance(text.left(from));
          const int x1 = origin.x() + metrics.horizontalAdvance(text.left(to));
          marked.emplace_back(x0, rect.top(), x1 - x0, rect.height());
          painter.fillRect(marked.back(), QColor(255, 230, 120));
        }
        painter.drawText(origin, text);
        for (const QRect& part : marked) {
          painter.save();
          painter.setClipRect(part);
          painter.setPen(QColor(0, 0, 0));
          painter.drawText(origin, text);
          painter.restore();
        }
      } else {
        painter.drawText(origin, text);
      }
    }
    if (hasFocus()) {
      const std::int32_t caret = CaretRow();
      const QRect rect = caret >= 0 ? RowRect(caret) : RowRect(top);
      if (rect.intersects(area)) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect;
        option.backgroundColor =
            colors.color(caret >= 0 && caret == selected ? QPalette::Highlight : QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
      }
    }
  });
}

void TListBox::resizeEvent(QResizeEvent* event) {
  Guarded([&] {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
  });
}

void TListBox::changeEvent(QEvent* event) {
  Guarded([&] {
    QAbstractScrollArea::changeEvent(event);
    // A font change leaves a height set through SetItemHeight alone.
    if (event->type() == QEvent::FontChange && fixed_item_height_ == 0) {
      item_height_ = std::max(1, fontMetrics().height());
      UpdateScrollRange();
      viewport()->update();
    }
  });
}

void TListBox::scrollContentsBy(int, int) {
  // The distances passed in count rows, not pixels, so they are not used to shift the picture.
  Guarded([&] { viewport()->update(); });
}

void TListBox::focusInEvent(QFocusEvent* event) {
  Guarded([&] {
    QAbstractScrollArea::focusInEvent(event);
    RepaintRow(CaretRow());
    const std::int32_t selected = items_.ItemIndex();
    if (selected >= 0 && QAccessible::isActive()) {
      QAccessibleEvent focus(this, QAccessible::Focus);
      focus.setChild(selected);
      QAccessible::updateAccessibility(&focus);
    }
  });
}

void TListBox::focusOutEvent(QFocusEvent* event) {
  Guarded([&] {
    QAbstractScrollArea::focusOutEvent(event);
    RepaintRow(CaretRow());
  });
}

// The user's selection

void TListBox::SelectByUser(std::int32_t row, bool click_always) {
  // Compared before the selection is set, since afterwards the two would be equal.
  const bool changed = row != items_.ItemIndex();
  if (changed) items_.SetItemIndex(row);
  // Needed even for an unchanged selection, which the wheel or scroll bar may have moved out of
  // sight.
  ScrollIntoView(row);
  if ((changed || click_always) && OnClick) OnClick();
}

void TListBox::PressAt(const QPoint& position) {
  if (position.y() < 0) return;
  // Unlike RowAt, the x position is not looked at. A press below the last line selects nothing and
  // raises nothing.
  const std::int64_t row = std::int64_t{TopIndex()} + position.y() / item_height_;
  if (row >= items_.Count()) return;
  SelectByUser(static_cast<std::int32_t>(row), true);
}

void TListBox::DragTo(const QPoint& position) {
  const std::int32_t count = items_.Count();
  if (count == 0) return;
  // Above or below the rows the selection moves one row a step, which
  // scrolls the list while the mouse keeps moving out there.
  const std::int64_t top = TopIndex();
  const int y = position.y();
  const std::int64_t under = y < 0 ? top - 1 : top + y / item_height_;
  // With top row 10, 5 whole rows of 16 pixels and y at 200, the row under the mouse would be 22;
  // it is held to 15, one below the last whole row, and the list scrolls by one. Above the list
  // the step is to row 9, and at the very top the clamp keeps it at 0.
  const std::int64_t row =
      std::clamp<std::int64_t>(std::min<std::int64_t>(under, top + WholeRows()), 0, count - 1);
  if (row != items_.ItemIndex()) SelectByUser(static_cast<std::int32_t>(row), false);
}

void TListBox::mousePressEvent(QMouseEvent* event) {
  Guarded([&] {
    if (event->button() != Qt::LeftButton) {
      event->ignore();
      return;
    }
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    PressAt(event->position().toPoint());
  });
}

void TListBox::mouseMoveEvent(QMouseEvent* event) {
  Guarded([&] {
    // Moves can arrive with no button down, and those must not drag the selection.
    if ((event->buttons() & Qt::LeftButton) == 0) return;
    DragTo(event->position().toPoint());
  });
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is a press like the first.
  mousePressEvent(event);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
  Guarded([&] { event->accept(); });
}

void TListBox::wheelEvent(QWheelEvent* event) {
  Guarded([&] {
    // Fine-grained wheels send parts of a notch, which are saved up: three deltas of 50 make 150,
    // one notch, with 30 left over. Division toward zero keeps the sign of the rest when turning
    // the other way.
    wheel_remainder_ += event->angleDelta().y();
    const int notches = wheel_remainder_ / kWheelNotch;
    wheel_remainder_ -= notches * kWheelNotch;
    if (notches != 0) {
      QScrollBar* bar = verticalScrollBar();
      const std::int64_t rows = std::int64_t{notches} * QApplication::wheelScrollLines();
      // A positive delta means turning away from the user, toward earlier rows, hence the
      // subtraction.
      bar->setValue(static_cast<int>(std::clamp<std::int64_t>(std::int64_t{bar->value()} - rows,
                                                              bar->minimum(), bar->maximum())));
    }
    // Accepted even at either end of the list, so that the parent doesn't scroll in its place.
    event->accept();
  });
}

// Keys

bool TListBox::Navigate(int key) {
  if (!IsNavigationKey(key)) return false;
  const std::int32_t count = items_.Count();
  // The key counts as handled in an empty list too, and NavigationTarget relies on a count above
  // zero.
  if (count == 0) return true;
  // A page is one row less than what fits, so one row of the old page stays in view: with 10 whole
  // rows, PageDown moves by 9.
  const int page = std::max(WholeRows() - 1, 1);
  SelectByUser(NavigationTarget(key, items_.ItemIndex(), count, page), false);
  return true;
}

bool TListBox::TypeText(const QString& text) {
  if (!auto_complete_) return true;
  bool pass_on = false;
  // Going through UCS-4 keeps a surrogate pair together as one character, which is then encoded
  // and matched as a unit.
  for (const char32_t code : text.toUcs4()) {
    const QString typed = QString::fromUcs4(&code, 1);
    // A character the encoding lacks is typed as "?", as code page 936's
    // own conversion gives it.
    std::string character = encoding_ == EncodingId::kGbk
                                ? codec::FromUnicode(typed)
                                : Encode(encoding_, typed).value_or(std::string("?"));
    if (character.empty()) character.push_back('?');
    bool selected = false;
    if (type_ahead_.Type(character, clock_(), items_, &selected) == TypeAhead::Result::kPassOn)
      pass_on = true;
    if (selected && OnClick) OnClick();
  }
  return pass_on;
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  Guarded([&] {
    const Qt::KeyboardModifiers held = event->modifiers();
    const int key = event->key();
    // Alt keeps a navigation key from acting on the list; with Ctrl or Shift held it still moves
    // the selection.
    if ((held & Qt::AltModifier) == 0 && Navigate(key)) {
      event->accept();
      return;
    }
    // Ignored first, so that every early return below lets the key travel on to the parent. It is
    // accepted again at the end if the type-ahead used up all the text.
    event->ignore();
    if (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return;
    QString text;
    switch (key) {
      case Qt::Key_Backspace:
        // These keys get their control characters by hand, because the default branch turns away
        // text that holds any.
        text = QStringLiteral("\b");
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        text = QStringLiteral("\r");
        break;
      case Qt::Key_Escape:
        text = QStringLiteral("\x1b");
        break;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        return;
      default:
        text = event->text();
        // Other control characters (Delete among them) are no text.
        if (text.isEmpty() || std::any_of(text.cbegin(), text.cend(), [](QChar c) {
              return c.unicode() < 0x20 || c.unicode() == 0x7F;
            }))
          return;
    }
    if (!TypeText(text)) event->accept();
  });
}

void TListBox::inputMethodEvent(QInputMethodEvent* event) {
  Guarded([&] {
    // Text still being composed is left out; it reaches the search once committed. The result is
    // not used, so composed text isn't passed on to the window.
    if (!event->commitString().isEmpty()) TypeText(event->commitString());
    event->accept();
  });
}

QVariant TListBox::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return auto_complete_;
    case Qt::ImCursorRectangle: {
      const std::int32_t caret = CaretRow();
      const QRect row = caret >= 0 ? RowRect(caret) : QRect(0, 0, viewport()->width(), 0);
      // Rows are measured in the viewport, but the input method expects widget coordinates, so the
      // viewport's offset inside the frame is added.
      return row.translated(viewport()->geometry().topLeft());
    }
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

}  // namespace reader::platform
