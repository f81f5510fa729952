/*
 * Shows the lines of a list box in a window of its own, with a caret, a selection, marked matches,
 * a filter bar and a next/previous search. A place in the text is a line and a byte offset in the
 * list's text; top_ says where the screen starts, as a row (a line, or one of the filter's
 * matches), a piece of that line and a visual row in the piece. Long lines are cut into pieces,
 * and painting, hit testing and scrolling lay out only the pieces they pass. Filter and search
 * runs read the list's lines, so they must end before those change or go; PollFilter collects
 * their results in the window's thread.
 */
#include "ReadingView.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

#include "CommandGate.h"
#include "FindBox.h"
#include "GoToLineBox.h"
#include "Guard.h"
#include "MessageBox.h"
#include "PatternMessage.h"
#include "ProgramText.h"
#include "Settings.h"
#include "TForm.h"
#include "TListBox.h"
#include "TOpenDialog.h"
#include "search_run.h"

namespace reader::tools {
using platform::EncodingId;
namespace {

// The main window's file dialog, whose name is the file the list shows.
constexpr char kOpenDialogName[] = "OpenDialog1";
// 256 MiB, counted in bytes of the list's encoding and not in the size of the decoded text.
constexpr std::size_t kDefaultCopyLimit = std::size_t{256} << 20;
std::size_t copy_limit = kDefaultCopyLimit;
constexpr int kGutterPadding = 6;
// The soft band behind the current line's rows.
QColor CurrentLineColour() { return {232, 240, 252}; }
// Also how often the percentage of a running filter is refreshed.
constexpr int kPollMilliseconds = 30;

// How many UTF-16 units the decoder makes of one character of `length`
// bytes starting with `lead`: two for the characters beyond the basic plane.
int Units(EncodingId id, std::size_t length, unsigned char lead) {
  // Only four-byte characters can need two units. UTF-8 F0 9F 98 80 gives 2; a GB18030 character
  // of four bytes with a lead below 0x90 lies in the basic plane and gives 1. A wrong guess does
  // no harm, because MakeLayout compares the total with the decoded length.
  if (length != 4) return 1;
  if (id == EncodingId::kUtf8) return lead >= 0xF0 ? 2 : 1;
  if (id == EncodingId::kGb18030) return lead >= 0x90 ? 2 : 1;
  return 1;
}

QString FileTitle(const std::string& native) {
  if (native.empty()) return platform::ProgramText("内置诗歌") + QStringLiteral(" - Reader");
  return QFileInfo(QFile::decodeName(QByteArray::fromStdString(native))).fileName() +
         QStringLiteral(" - Reader");
}

// Empty when the window is no TForm or has no such dialog; FileTitle then names the built-in text.
std::string DialogFileName(QWidget* main_window) {
  auto* form = dynamic_cast<platform::TForm*>(main_window);
  if (form == nullptr) return {};
  platform::TOpenDialog* dialog = form->FindOpenDialog(kOpenDialogName);
  return dialog == nullptr ? std::string() : dialog->FileName();
}

}  // namespace

// Keeps to one view for a list: an open one is found among the list's direct children, moved to
// the selected line and brought to the front. Only a new view takes over last_find, so an open one
// keeps the marks it has.
ReadingView* OpenReadingView(platform::TListBox& list, QWidget* main_window,
                             const FindQuery* last_find) {
  ReadingView* view = nullptr;
  for (ReadingView* open : list.findChildren<ReadingView*>(Qt::FindDirectChildrenOnly)) {
    if (&open->List() == &list) view = open;
  }
  if (view == nullptr) {
    view = new ReadingView(list, main_window);
    // A find made before the view opened shows in it too.
    if (last_find != nullptr) {
      view->SetHighlight(last_find->text, last_find->match_case, last_find->regex);
    }
  }
  if (list.Items().ItemIndex() >= 0) view->GoToLine(list.Items().ItemIndex(), false);
  view->show();
  view->raise();
  view->activateWindow();
  return view;
}

// The limit is one variable for the whole program, so it applies to every view at once.
void ReadingView::SetCopyLimit(std::size_t bytes) { copy_limit = bytes; }

ReadingView::ReadingView(platform::TListBox& list, QWidget* main_window)
    : QAbstractScrollArea(&list), list_(list), main_window_(main_window) {
  // A window of its own, owned by the list so that it goes with it, and one
  // that does not keep the program running once the main window is closed.
  setWindowFlag(Qt::Window);
  // Closing destroys the view, so the next OpenReadingView builds a new one with the stored
  // geometry.
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);
  setObjectName(QStringLiteral("ReadingView"));
  setFont(list.font());
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("FilterBar"));
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(4, 2, 4, 2);
  field_ = new QLineEdit(bar_);
  field_->setObjectName(QStringLiteral("FilterField"));
  field_->setAccessibleName(platform::ProgramText("筛选"));
  match_case_ = new QCheckBox(platform::ProgramText("区分大小写"), bar_);
  regex_ = new QCheckBox(platform::ProgramText("正则表达式"), bar_);
  filter_button_ = new QPushButton(platform::ProgramText("筛选"), bar_);
  filter_button_->setObjectName(QStringLiteral("FilterButton"));
  message_ = new QLabel(bar_);
  message_->setObjectName(QStringLiteral("FilterMessage"));
  message_->setTextFormat(Qt::PlainText);
  row->addWidget(field_, 1);
  row->addWidget(match_case_);
  row->addWidget(regex_);
  row->addWidget(filter_button_);
  row->addWidget(message_, 1);
  // Lets eventFilter see the field's keys before the field does.
  field_->installEventFilter(this);
  // Enter and the button share this: an empty field takes the filter away instead of starting one.
  const auto filter = [this] {
    platform::Guarded([&] {
      if (field_->text().isEmpty()) {
        ClearFilter();
      } else {
        StartFilter(field_->text(), match_case_->isChecked(), regex_->isChecked());
      }
    });
  };
  connect(field_, &QLineEdit::returnPressed, this, filter);
  connect(filter_button_, &QPushButton::clicked, this, filter);
  // The marks follow the typing at once, while the filter waits for Enter or the button.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    platform::Guarded([&] { SetHighlight(text, match_case_->isChecked(), regex_->isChecked()); });
  });
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, [this] { platform::Guarded([&] { PollFilter(); }); });

  // The action belongs to the window, so its key works while the focus is in the filter field too.
  // Each command runs inside Guarded, as the other handlers do.
  const auto shortcut = [this](const QKeySequence& key, std::function<void()> run) {
    auto* action = new QAction(this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { platform::Guarded(run); });
    addAction(action);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
  });
  // F3 again while this view's search runs replaces that search, which ends
  // before the next one starts.
  shortcut(QKeySequence(Qt::Key_F3), [this] { FindNext(true); });
  shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(false); });
  // A command: while a search runs (this view's own too) or a box is open, it
  // opens no box.
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), [this] {
    if (!platform::CommandsOpen() || list_.Items().Count() == 0) return;
    GoToLineBox box(list_);
    box.Ask();  // the list's new selection moves this view there
  });
  // Esc undoes one thing at a time: it cancels a running filter, else takes away the one shown,
  // and closes the window only when there is neither.
  shortcut(QKeySequence(Qt::Key_Escape), [this] {
    if (FilterRunning()) {
      StopFilter();
      ShowFilterMessage(platform::ProgramText("已取消"), false);
    } else if (Filtered()) {
      ClearFilter();
    } else {
      close();
    }
  });
  auto* wrap = new QAction(platform::ProgramText("自动换行"), this);
  wrap->setObjectName(QStringLiteral("WrapAction"));
  wrap->setCheckable(true);
  // Checked before toggled is connected below, so that building the window does not call
  // SetWrapping.
  wrap->setChecked(true);
  wrap->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Z));
  wrap->setShortcutContext(Qt::WindowShortcut);
  connect(wrap, &QAction::toggled, this,
          [this](bool on) { platform::Guarded([&] { SetWrapping(on); }); });
  addAction(wrap);
  auto* wrap_box = new QCheckBox(platform::ProgramText("自动换行"), bar_);
  wrap_box->setObjectName(QStringLiteral("WrapBox"));
  wrap_box->setChecked(true);
  wrap_box->setFocusPolicy(Qt::NoFocus);
  // The action and the box drive each other. This ends after one round, because toggled is emitted
  // only when the state really changes.
  connect(wrap_box, &QCheckBox::toggled, wrap, &QAction::setChecked);
  connect(wrap, &QAction::toggled, wrap_box, &QCheckBox::setChecked);
  // Index 4 lies after the field, the two check boxes and the button (0 to 3) and before the
  // message.
  row->insertWidget(4, wrap_box);

  // Keeps a strip free above the text, where resizeEvent lays the bar.
  setViewportMargins(0, bar_->sizeHint().height(), 0, 0);
  // From here on the list reports its changes to this view, until the destructor takes the view
  // out again.
  list_.Items().AddWatcher(this);
  file_name_ = DialogFileName(main_window_);
  UpdateTitle();
  resize(800, 600);
  if (const std::optional<QByteArray> geometry = settings::ReadingViewGeometry()) {
    restoreGeometry(*geometry);
  } else {
    PlaceFirstTime();
  }
  const std::int32_t selected = list_.Items().ItemIndex();
  // Last, because bringing the caret into view measures the window's size. In an empty list
  // GoToLine returns at once and the caret stays where it began.
  GoToLine(selected >= 0 ? selected : 0, false);
  UpdateScrollBars();
}

void ReadingView::PlaceFirstTime() {
  // Beside the main window, on its screen, where there is room for the view
  // there; otherwise centred over it. Always inside the screen's free area.
  if (main_window_ == nullptr || main_window_->screen() == nullptr) return;
  const QRect free = main_window_->screen()->availableGeometry();
  const QRect main = main_window_->frameGeometry();
  // At most four fifths of the screen, so that it never covers it whole.
  const QSize size(std::min(width(), free.width() * 4 / 5),
                   std::min(height(), free.height() * 4 / 5));
  resize(size);
  // QRect::right() is the last column inside, hence the + 1. On a screen 1920 wide with a view 800
  // wide: a main window over 100 to 899 puts the view at 900, as 1700 fits; one over 900 to 1699
  // would need 2500, so the view goes to its left, at 100; one that fills the screen leaves no
  // room on either side, and the view is centred over it.
  QPoint at(main.right() + 1, main.top());
  if (at.x() + size.width() > free.right() + 1) {
    const int left = main.left() - size.width();
    at = left >= free.left() ? QPoint(left, main.top())
                             : main.center() - QPoint(size.width() / 2, size.height() / 2);
  }
  // The size was cut to four fifths of the free area, so the upper bound is never below the lower
  // one, which std::clamp requires.
  at.setX(std::clamp(at.x(), free.left(), free.right() + 1 - size.width()));
  at.setY(std::clamp(at.y(), free.top(), free.bottom() + 1 - size.height()));
  move(at);
}

// The filter's thread writes into this object and must be joined before the members go; destroying
// a std::thread that is still joinable would end the program.
ReadingView::~ReadingView() {
  StopFilter();
  search_.reset();
  // Once the list has gone it no longer knows this view.
  if (!list_gone_) list_.Items().RemoveWatcher(this);
}

// Both runs have ended when this returns, as they read the list's lines. The flag then makes
// RowCount 0, which keeps painting and the keys away from list_.
void ReadingView::ListGone() noexcept {
  list_gone_ = true;
  StopFilter();
  search_.reset();
}

// --- lines and pieces -------------------------------------------------------

platform::EncodingId ReadingView::Encoding() const { return list_.Encoding(); }

// A row is an index into the filter's matches while there is a filter, and otherwise the line
// number itself; LineOfRow and RowOfLine convert between the two.
std::int32_t ReadingView::RowCount() const noexcept {
  if (list_gone_) return 0;
  return matches_ ? matches_->Count() : list_.Items().Count();
}

std::int32_t ReadingView::LineOfRow(std::int32_t row) const noexcept {
  return matches_ ? matches_->At(row) : row;
}

std::int32_t ReadingView::RowOfLine(std::int32_t line) const noexcept {
  if (!matches_) return line;
  return std::min(matches_->LowerBound(line), std::max(matches_->Count() - 1, 0));
}

// Finds where a piece begins by stepping over characters from the last cut known, and keeps the
// cuts of each long line in pieces_. The answer npos means that the line has no such piece, and
// the other methods tell a line's last piece by it. A cut falls on the first character boundary at
// or after the goal: were a piece 1000 bytes, one ASCII letter followed by two-byte characters
// would be cut at 1001.
std::size_t ReadingView::PieceStart(std::int32_t line, int piece) const {
  if (piece == 0) return 0;
  const std::string_view text = list_.Items().LineAt(line);
  if (text.size() <= kPieceBytes) return std::string_view::npos;
  if (pieces_encoding_ != Encoding()) {
    // Another encoding cuts its characters elsewhere.
    pieces_.clear();
    pieces_encoding_ = Encoding();
  }
  std::vector<std::size_t>& starts = pieces_[line];
  if (starts.empty()) starts.push_back(0);
  const CharRule rule = platform::Info(Encoding()).rule;
  while (static_cast<int>(starts.size()) <= piece) {
    std::size_t at = starts.back();
    const std::size_t goal = at + (wrap_ ? kPieceBytes : kUnwrappedPieceBytes);
    // The rest fits in the piece before, which then runs to the line's end.
    if (goal >= text.size()) return std::string_view::npos;
    while (at < goal) at += CharStep(rule, text, at);
    // The last character may reach over the goal and end the line; a cut here would make an empty
    // piece.
    if (at >= text.size()) return std::string_view::npos;
    starts.push_back(at);
  }
  return starts[static_cast<std::size_t>(piece)];
}

// A byte right at a cut belongs to the piece that starts there, and the end of the line to the
// last piece. CaretPoint and paintEvent place the caret by the same rule.
int ReadingView::PieceOf(std::int32_t line, std::size_t byte) const {
  int piece = 0;
  while (true) {
    const std::size_t next = PieceStart(line, piece + 1);
    if (next == std::string_view::npos || next > byte) return piece;
    ++piece;
  }
}

// Cuts the whole line to count, so a first call on a very long line walks through all of it.
int ReadingView::PieceCount(std::int32_t line) const {
  int pieces = 1;
  while (PieceStart(line, pieces) != std::string_view::npos) ++pieces;
  return pieces;
}

// These go together: layouts are kept by line and piece number, so after new lines or new cuts a
// cached one would show the wrong text.
void ReadingView::ResetPieces() {
  pieces_.clear();
  laid_cache_.clear();
  cached_bytes_ = 0;
  widest_ = 0;
}

// At least 1, because the other methods divide by it.
int ReadingView::RowHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// Room for the highest line number, three digits at the least: 12 lines take three, 12345 take
// five. All the list's lines count, not the filtered rows, so the text does not shift sideways
// when a filter comes or goes.
int ReadingView::GutterWidth() const {
  const int digits =
      static_cast<int>(QString::number(std::max(list_gone_ ? 0 : list_.Items().Count(), 1)).size());
  return fontMetrics().horizontalAdvance(QString(std::max(digits, 3), QLatin1Char('9'))) +
         2 * kGutterPadding;
}

int ReadingView::TextWidth() const {
  return std::max(1, viewport()->width() - GutterWidth() - kGutterPadding);
}

// Returns a piece ready to draw, from the cache when it is there. Unwrapped, the key's width is 0,
// so resizing the window keeps the layouts; wrapped, a new width asks for a new one. The shared
// pointer keeps a piece alive for its caller even when a later call pushes it out of the cache.
std::shared_ptr<const ReadingView::Laid> ReadingView::Layout(std::int32_t line, int piece) {
  const LaidKey key{line, piece, wrap_ ? TextWidth() : 0, Encoding()};
  const auto widen = [this](const Laid& laid) {
    if (!wrap_ && laid.layout->lineCount() > 0) {
      widest_ = std::max(widest_, static_cast<int>(laid.layout->lineAt(0).naturalTextWidth()) + 1);
    }
  };
  for (const auto& [held_key, held] : laid_cache_) {
    if (held_key == key) {
      widen(*held);
      return held;
    }
  }
  auto made = std::make_shared<Laid>(MakeLayout(line, piece));
  // A few pieces: what one screen shows, and the ones scrolled past; no
  // more than kLaidCacheBytes of text.
  const std::size_t bytes = made->end - made->start;
  // The pieces put in first go first. A piece larger than the byte limit empties the cache and is
  // still kept, since the loop ends when nothing is left to drop.
  while (!laid_cache_.empty() &&
         (laid_cache_.size() >= kLaidCache || cached_bytes_ + bytes > kLaidCacheBytes)) {
    cached_bytes_ -= laid_cache_.front().second->end - laid_cache_.front().second->start;
    laid_cache_.erase(laid_cache_.begin());
  }
  laid_cache_.emplace_back(key, made);
  cached_bytes_ += bytes;
  widen(*made);
  return made;
}

// Besides the layout this builds laid.bytes, the place in the line for each UTF-16 unit shown. If
// a piece starts at byte 10 with a one-byte, a two-byte and a one-byte character, it holds 10, 11,
// 13 and 14. Indexing it turns a column into a byte; lower_bound on it turns a byte into a column.
// Both units of a character beyond the basic plane hold the same byte.
ReadingView::Laid ReadingView::MakeLayout(std::int32_t line, int piece) {
  Laid laid;
  const std::string_view text = list_.Items().LineAt(line);
  laid.start = PieceStart(line, piece);
  const std::size_t next = PieceStart(line, piece + 1);
  laid.end = next == std::string_view::npos ? text.size() : next;
  const std::string_view bytes = text.substr(laid.start, laid.end - laid.start);
  const EncodingId id = Encoding();
  const CharRule rule = platform::Info(id).rule;
  QString shown = platform::Decode(id, bytes);
  // Where each shown character came from, assuming the decoder gives one
  // character (two UTF-16 units beyond the basic plane) for each character
  // of the encoding's rule; where it did otherwise, decode one character at
  // a time, which is slower and exact.
  laid.bytes.reserve(static_cast<std::size_t>(shown.size()) + 1);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = CharStep(rule, bytes, at);
    const int units = Units(id, length, static_cast<unsigned char>(bytes[at]));
    for (int u = 0; u < units; ++u) laid.bytes.push_back(at);
    at += length;
  }
  if (laid.bytes.size() != static_cast<std::size_t>(shown.size())) {
    shown.clear();
    laid.bytes.clear();
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t length = CharStep(rule, bytes, at);
      const QString one = platform::Decode(id, bytes.substr(at, length));
      shown += one;
      for (qsizetype u = 0; u < one.size(); ++u) laid.bytes.push_back(at);
      at += length;
    }
  }
  // One entry more than there are units: the place after the last character, where a caret or the
  // end of a selection can stand. The loop below turns offsets in the piece into offsets in the
  // line.
  laid.bytes.push_back(bytes.size());
  for (std::size_t& b : laid.bytes) b += laid.start;

  laid.layout = std::make_unique<QTextLayout>(shown, font());
  QTextOption option;
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  laid.layout->setTextOption(option);
  laid.layout->setCacheEnabled(true);
  const int height = RowHeight();
  laid.layout->beginLayout();
  for (int k = 0;; ++k) {
    QTextLine row = laid.layout->createLine();
    if (!row.isValid()) break;
    row.setLineWidth(wrap_ ? TextWidth() : 1 << 24);
    // Rows are set exactly RowHeight() apart, whatever height the layout gives them, because
    // scrolling and hit testing find a row by multiplying and dividing by that height.
    row.setPosition(QPointF(0, k * height));
  }
  laid.layout->endLayout();
  return laid;
}

// Unwrapped pieces are one row each, so scrolling past them needs no layout.
int ReadingView::PieceRows(std::int32_t line, int piece) {
  if (!wrap_) return 1;
  return std::max(1, Layout(line, piece)->layout->lineCount());
}

int ReadingView::VisualRows(std::int32_t line) {
  int rows = 0;
  for (int piece = 0; piece < PieceCount(line); ++piece) rows += PieceRows(line, piece);
  return rows;
}

QString ReadingView::PieceText(std::int32_t line, int piece) {
  if (piece < 0 || piece >= PieceCount(line)) return {};
  return Layout(line, piece)->layout->text();
}

// --- the screen ---------------------------------------------------------------

template <class Visit>
void ReadingView::ForEachShownPiece(const Visit& visit) {
  // Hands each piece from top_ downwards to visit, with the y of its first row, until visit
  // returns true, the rows end or the viewport is full. The first y can be negative: with top_.sub
  // 3 and rows of 20 pixels the piece starts at -60, and its fourth row is the first on the
  // screen.
  const int height = RowHeight();
  const std::int32_t count = RowCount();
  int y = -top_.sub * height;
  Top at = top_;
  while (at.row < count && y < viewport()->height()) {
    const std::int32_t line = LineOfRow(at.row);
    const std::shared_ptr<const Laid> held = Layout(line, at.piece);
    if (visit(line, at.piece, *held, y)) return;
    y += held->layout->lineCount() * height;
    if (PieceStart(line, at.piece + 1) != std::string_view::npos) {
      ++at.piece;
    } else {
      ++at.row;
      at.piece = 0;
    }
  }
}

std::vector<ReadingView::ScreenRow> ReadingView::ScreenRows() {
  std::vector<ScreenRow> rows;
  const int height = RowHeight();
  ForEachShownPiece([&](std::int32_t line, int piece, const Laid& laid, int y) {
    for (int k = 0; k < laid.layout->lineCount(); ++k, y += height) {
      // A piece can begin above the viewport and end below it; rows with no pixel inside are left
      // out, while y still moves on past them.
      if (y + height <= 0 || y >= viewport()->height()) continue;
      const QTextLine row = laid.layout->lineAt(k);
      rows.push_back(
          {line, laid.layout->text().mid(row.textStart(), row.textLength()), piece == 0 && k == 0});
    }
    return false;
  });
  return rows;
}

// Adds the ranges of the matches first and the selection last. DrawVisible fills them in this
// order, so the selection covers a mark beneath it.
void ReadingView::Highlights(const Laid& laid, std::int32_t line,
                             QList<QTextLayout::FormatRange>& out) {
  const auto char_of = [&](std::size_t byte) {
    return static_cast<int>(std::lower_bound(laid.bytes.begin(), laid.bytes.end(), byte) -
                            laid.bytes.begin());
  };
  const std::string_view text = list_.Items().LineAt(line);
  if (LineMatcher* matcher = highlight_.For(Encoding())) {
    QTextLayout::FormatRange range;
    range.format.setBackground(QColor(255, 230, 120));
    // The matches that start in this piece, looked for in it and a little
    // past it (a match of a long line is shown as far as that reaches).
    const std::size_t reach = std::min(text.size(), laid.end + kPieceBytes);
    const std::string_view part = text.substr(0, reach);
    std::size_t at = laid.start;
    std::size_t start = 0;
    std::size_t end = 0;
    // A match that starts at or after the piece's end is left to the next piece, which searches
    // from its own start; one that runs over the end is marked up to there.
    while (at <= laid.end && at <= part.size() &&
           matcher->Next(part, at, &start, &end, reach < text.size()) ==
               LineRegex::MatchResult::kYes &&
           start < std::max(laid.end, laid.start + 1)) {
      if (end > start) {
        range.start = char_of(start);
        range.length = char_of(std::min(end, laid.end)) - range.start;
        if (range.length > 0) out.push_back(range);
        at = end;
      } else {
        // An empty match marks nothing; the next is looked for a character on.
        if (start >= part.size()) break;
        at = start + CharStep(platform::Info(Encoding()).rule, part, start);
      }
    }
  }
  if (HasSelection()) {
    const TextPosition from = std::min(anchor_, caret_);
    const TextPosition to = std::max(anchor_, caret_);
    if (line >= from.line && line <= to.line) {
      // The selection cut down to this piece. In one line, a selection of bytes 5 to 30 gives 10
      // to 20 for the piece 10 to 20; for the piece 40 to 60 it gives begin 40 and end 30, which
      // is nothing.
      const std::size_t begin = line == from.line ? std::max(from.byte, laid.start) : laid.start;
      const std::size_t end = line == to.line ? std::min(to.byte, laid.end) : laid.end;
      if (begin < end || (line < to.line && laid.end == text.size())) {
        QTextLayout::FormatRange range;
        range.format.setBackground(palette().highlight());
        range.format.setForeground(palette().highlightedText());
        range.start = char_of(begin);
        range.length = std::max(char_of(end) - range.start, 0);
        out.push_back(range);
      }
    }
  }
}

void ReadingView::DrawVisible(QPainter& painter, const QTextLayout& layout, QPointF origin,
                              const QList<QTextLayout::FormatRange>& formats) {
  // Only the characters between the viewport's edges: an unwrapped row of
  // thousands of characters would otherwise draw every glyph of them.
  const QTextLine row = layout.lineAt(0);
  // In the row's own coordinates 0 is drawn at gutter + kGutterPadding - horizontal_, so the
  // gutter's edge lies at horizontal_ - kGutterPadding: 494 when the view is scrolled by 500 and
  // the padding is 6.
  const qreal left = horizontal_ - kGutterPadding;
  const qreal right = left + viewport()->width();
  // One character more on each side, so that one cut by the edge is still drawn.
  const int from = std::max(0, row.xToCursor(left, QTextLine::CursorBetweenCharacters) - 1);
  const int to = std::min(static_cast<int>(layout.text().size()),
                          row.xToCursor(right, QTextLine::CursorBetweenCharacters) + 1);
  for (const QTextLayout::FormatRange& range : formats) {
    const int start = std::max(range.start, from);
    const int end = std::min(range.start + range.length, to);
    if (start >= end) continue;
    const qreal x0 = row.cursorToX(start);
    const qreal x1 = row.cursorToX(end);
    painter.fillRect(QRectF(origin.x() + x0, origin.y(), x1 - x0, row.height()),
                     range.format.background());
  }
  // Only the backgrounds of the ranges are used here; every glyph is drawn in the text's colour.
  painter.setPen(palette().color(QPalette::Text));
  for (const QGlyphRun& run : row.glyphRuns(from, to - from)) {
    painter.drawGlyphRun(origin, run);
  }
}

// Draws the text first, clipped to the right of the gutter, and then the gutter with its numbers.
// The numbers wait in a list, because the walk over the pieces is what finds their places.
void ReadingView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int height = RowHeight();
  const int gutter = GutterWidth();
  struct Number {
    int y;
    std::int32_t line;
  };
  std::vector<Number> numbers;
  painter.setClipRect(QRect(gutter, 0, viewport()->width() - gutter, viewport()->height()));
  ForEachShownPiece([&](std::int32_t line, int piece, const Laid& laid, int y) {
    // Only a line's first piece carries its number; further pieces of a long line have none.
    if (piece == 0) numbers.push_back({y, line});
    if (line == caret_.line) {
      // The current line: a soft band across all its rows.
      painter.fillRect(
          QRect(gutter, y, viewport()->width() - gutter, laid.layout->lineCount() * height),
          CurrentLineColour());
    }
    QList<QTextLayout::FormatRange> formats;
    Highlights(laid, line, formats);
    const QPointF origin(gutter + kGutterPadding - horizontal_, y);
    // Long unwrapped rows go through DrawVisible, everything else through the layout's own
    // drawing.
    if (!wrap_ && laid.layout->lineCount() == 1 && laid.layout->text().size() > kDrawWhole) {
      DrawVisible(painter, *laid.layout, origin, formats);
    } else {
      laid.layout->draw(&painter, origin, formats);
    }
    // At a cut the caret's byte is the end of one piece and the start of the next. It is drawn in
    // the later one only; the piece that ends the line takes it at its end as well.
    if (caret_.line == line && caret_.byte >= laid.start &&
        (caret_.byte < laid.end || laid.end == list_.Items().LineAt(line).size()) && hasFocus()) {
      const auto c =
          std::lower_bound(laid.bytes.begin(), laid.bytes.end(), caret_.byte) - laid.bytes.begin();
      laid.layout->drawCursor(&painter, origin, static_cast<int>(c));
    }
    return false;
  });
  painter.setClipping(false);
  painter.fillRect(QRect(0, 0, gutter, viewport()->height()), palette().window());
  QFont bold = font();
  bold.setBold(true);
  for (const Number& number : numbers) {
    // The current line's number stands out: bold, in the text's colour.
    const bool current = number.line == caret_.line;
    painter.setFont(current ? bold : font());
    painter.setPen(palette().color(current ? QPalette::Text : QPalette::PlaceholderText));
    painter.drawText(QRect(0, number.y, gutter - kGutterPadding, height),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(number.line + 1));
  }
  painter.setFont(font());
  // Laying out the rows just drawn may have found a wider one, so the horizontal range is set
  // again afterwards.
  if (!wrap_) UpdateScrollBars();
}

// The vertical bar counts rows, not visual rows. Its signals are held back: setValue would
// otherwise come round through scrollContentsBy, as if the user had moved the bar.
void ReadingView::UpdateScrollBars() {
  QScrollBar* bar = verticalScrollBar();
  const QSignalBlocker hold(bar);
  bar->setRange(0, std::max(RowCount() - 1, 0));
  bar->setPageStep(std::max(1, viewport()->height() / RowHeight()));
  bar->setValue(top_.row);
  QScrollBar* across = horizontalScrollBar();
  const QSignalBlocker hold_across(across);
  if (wrap_) {
    across->setRange(0, 0);
  } else {
    across->setRange(0, std::max(0, widest_ - TextWidth()));
    across->setPageStep(TextWidth());
    across->setSingleStep(fontMetrics().averageCharWidth() * 4);
    across->setValue(horizontal_);
  }
}

void ReadingView::scrollContentsBy(int, int) {
  // The bars moved by the user: the top row is the bar's value.
  const int row = verticalScrollBar()->value();
  // The bar knows nothing of pieces and visual rows. While its row stays the same, as in a
  // sideways scroll, the place inside a long line is kept.
  if (row != top_.row) top_ = {row, 0, 0};
  horizontal_ = horizontalScrollBar()->value();
  viewport()->update();
}

void ReadingView::ScrollTo(Top top) {
  top_ = top;
  UpdateScrollBars();
  viewport()->update();
}

// Moves the top by visual rows, piece by piece, laying out only the pieces it passes. Going down 4
// from the third of 5 rows (sub 2) uses up 3 in this piece and leaves 1, which ends on the second
// row of the next piece.
void ReadingView::ScrollRows(int visual_rows) {
  const std::int32_t count = RowCount();
  if (count == 0) return;
  Top at = top_;
  while (visual_rows > 0) {
    const std::int32_t line = LineOfRow(at.row);
    const int rows = PieceRows(line, at.piece);
    if (at.sub + visual_rows < rows) {
      at.sub += visual_rows;
      break;
    }
    const bool more_pieces = PieceStart(line, at.piece + 1) != std::string_view::npos;
    // The end of the text: the last visual row stays at the top of the screen, however much was
    // left to scroll.
    if (!more_pieces && at.row + 1 >= count) {
      at.sub = rows - 1;
      break;
    }
    visual_rows -= rows - at.sub;
    at.sub = 0;
    if (more_pieces) {
      ++at.piece;
    } else {
      ++at.row;
      at.piece = 0;
    }
  }
  while (visual_rows < 0) {
    if (at.sub + visual_rows >= 0) {
      at.sub += visual_rows;
      break;
    }
    // The rows above in this piece, plus the step onto the last row of the piece before. Going up
    // 4 from sub 2 uses 3, lands on that last row and has 1 left.
    visual_rows += at.sub + 1;
    if (at.piece > 0) {
      --at.piece;
    } else if (at.row > 0) {
      --at.row;
      at.piece = PieceCount(LineOfRow(at.row)) - 1;
    } else {
      at.sub = 0;
      break;
    }
    at.sub = PieceRows(LineOfRow(at.row), at.piece) - 1;
  }
  ScrollTo(at);
}

// Brings the caret's visual row onto the screen with the least fuss: nothing moves when it is
// there already, a caret above becomes the top row, and one below becomes the last whole row.
void ReadingView::EnsureCaretVisible() {
  if (RowCount() == 0 || list_.Items().Count() == 0) return;
  const std::int32_t row = RowOfLine(caret_.line);
  // The caret's line may be missing from the filter's rows. The start of the row that RowOfLine
  // gives is shown in its place.
  const std::int32_t line = LineOfRow(row);
  const int piece = PieceOf(line, line == caret_.line ? caret_.byte : 0);
  // Held to the end of the function: text_line points into this layout and is read again below,
  // after PieceRows may have pushed the piece out of the cache.
  const std::shared_ptr<const Laid> held = Layout(line, piece);
  const Laid& laid = *held;
  const auto c = std::lower_bound(laid.bytes.begin(), laid.bytes.end(),
                                  line == caret_.line ? caret_.byte : 0) -
                 laid.bytes.begin();
  const QTextLine text_line = laid.layout->lineForTextPosition(static_cast<int>(c));
  const int sub = text_line.isValid() ? text_line.lineNumber() : 0;
  const Top caret{row, piece, sub};
  const auto before = [](const Top& a, const Top& b) {
    return std::tie(a.row, a.piece, a.sub) < std::tie(b.row, b.piece, b.sub);
  };
  const int visible = std::max(1, viewport()->height() / RowHeight());
  if (before(caret, top_)) {
    ScrollTo(caret);
  } else {
    // Count the visual rows from the top down to the caret, no further than
    // a screen.
    Top at = top_;
    int rows = 0;
    while (before(at, caret) && rows < visible) {
      const std::int32_t at_line = LineOfRow(at.row);
      const int piece_rows = PieceRows(at_line, at.piece);
      if (at.row == caret.row && at.piece == caret.piece) {
        rows += caret.sub - at.sub;
        break;
      }
      rows += piece_rows - at.sub;
      at.sub = 0;
      if (PieceStart(at_line, at.piece + 1) != std::string_view::npos) {
        ++at.piece;
      } else {
        ++at.row;
        at.piece = 0;
      }
    }
    // With 30 whole rows on the screen, the caret is made the top row and the view then goes back
    // 29, which leaves the caret on the thirtieth.
    if (rows >= visible) {
      top_ = caret;
      ScrollRows(-(visible - 1));
    }
  }
  if (!wrap_ && text_line.isValid()) {
    const int x = static_cast<int>(text_line.cursorToX(static_cast<int>(c)));
    // Leaves some text around the caret instead of stopping at the edge. With a width of 800, a
    // caret at x 300 left of an offset of 500 gives the offset 100 and shows 200 pixels in; one at
    // x 1000 with offset 0 gives 400 and shows 600 pixels in.
    if (x < horizontal_) horizontal_ = std::max(0, x - TextWidth() / 4);
    if (x > horizontal_ + TextWidth() - 4) horizontal_ = x - TextWidth() * 3 / 4;
    widest_ = std::max(widest_, x + 1);
  }
  UpdateScrollBars();
  viewport()->update();
}

// Turns a viewport point into a place that always lies on a character boundary, as it comes from
// laid.bytes. A point left or right of the text gives that row's nearest character, one below the
// last piece shown gives that piece's end, and one above the screen is clamped to the first row of
// the top piece. Without rows it gives the default place.
TextPosition ReadingView::PositionAt(const QPoint& point) {
  const int height = RowHeight();
  const std::int32_t count = RowCount();
  if (count == 0) return {};
  TextPosition at{LineOfRow(std::min(top_.row, count - 1)), 0};
  ForEachShownPiece([&](std::int32_t line, int, const Laid& laid, int y) {
    const int rows = laid.layout->lineCount();
    if (point.y() >= y + rows * height && point.y() >= y) {
      at = {line, laid.end};  // below this piece: its end, unless a later one holds the point
      return false;
    }
    const int k = std::clamp((point.y() - y) / height, 0, rows - 1);
    const QTextLine row = laid.layout->lineAt(k);
    const int c = row.xToCursor(point.x() - GutterWidth() - kGutterPadding + horizontal_);
    at = {line, laid.bytes[static_cast<std::size_t>(
                    std::clamp<int>(c, 0, static_cast<int>(laid.bytes.size()) - 1))]};
    return true;
  });
  return at;
}

// --- the caret and the selection ------------------------------------------------

QPoint ReadingView::CaretPoint() {
  // The middle of the caret's visual row, so that PositionAt finds that row again from the same
  // point. When none of the pieces shown holds the caret, it is the start of the top row.
  const int height = RowHeight();
  QPoint point(GutterWidth() + kGutterPadding, height / 2);
  ForEachShownPiece([&](std::int32_t line, int piece, const Laid& laid, int y) {
    if (line != caret_.line || caret_.byte < laid.start ||
        (caret_.byte >= laid.end && PieceStart(line, piece + 1) != std::string_view::npos)) {
      return false;
    }
    const auto c =
        std::lower_bound(laid.bytes.begin(), laid.bytes.end(), caret_.byte) - laid.bytes.begin();
    const QTextLine row = laid.layout->lineForTextPosition(static_cast<int>(c));
    if (!row.isValid()) return false;
    const int x = static_cast<int>(row.cursorToX(static_cast<int>(c)));
    point = {GutterWidth() + kGutterPadding - horizontal_ + x,
             y + row.lineNumber() * height + height / 2};
    return true;
  });
  return point;
}

// A filter that listed nothing gives -1 too, although caret_ still keeps its line.
std::int32_t ReadingView::CurrentLine() const noexcept {
  return RowCount() == 0 ? -1 : caret_.line;
}

// Ignores a line outside the list. The caret moves before the list is told, so when the list
// reports the selection back, SelectionChanged finds the caret there and stops. Pass false for
// tell_list when the line came from the list.
void ReadingView::GoToLine(std::int32_t line, bool tell_list) {
  if (list_gone_ || line < 0 || line >= list_.Items().Count()) return;
  MoveCaret({line, 0}, false);
  if (tell_list && list_.Items().ItemIndex() != line) list_.SelectByUser(line);
}

void ReadingView::MoveCaret(TextPosition to, bool extend) {
  caret_ = to;
  // Without extend the anchor goes along and the selection is empty. With it the selection runs
  // between the old anchor and the caret, whichever comes first.
  if (!extend) anchor_ = to;
  EnsureCaretVisible();
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, CaretCharacter());
    QAccessible::updateAccessibility(&moved);
  }
}

void ReadingView::Select(TextPosition anchor, TextPosition caret) {
  anchor_ = anchor;
  caret_ = caret;
  EnsureCaretVisible();
}

// The byte given must be the start of a character, since CharStep reads a character's length
// there.
std::size_t ReadingView::NextBoundary(std::int32_t line, std::size_t byte) {
  const std::string_view text = list_.Items().LineAt(line);
  if (byte >= text.size()) return text.size();
  return byte + CharStep(platform::Info(Encoding()).rule, text, byte);
}

// In a multibyte encoding a byte read backwards does not tell whether it begins a character, so
// this walks forward from the piece's start, a known boundary. With characters of 1, 2 and 1
// bytes, asking before byte 3 passes 0 and 1 and returns 1.
std::size_t ReadingView::PreviousBoundary(std::int32_t line, std::size_t byte) {
  if (byte == 0) return 0;
  const std::string_view text = list_.Items().LineAt(line);
  const CharRule rule = platform::Info(Encoding()).rule;
  // Walk from the start of the piece that holds the byte before.
  std::size_t at = PieceStart(line, PieceOf(line, byte - 1));
  std::size_t previous = at;
  while (at < byte && at < text.size()) {
    previous = at;
    at += CharStep(rule, text, at);
  }
  return previous;
}

std::optional<QString> ReadingView::SelectedText() const {
  const LineList& items = list_.Items();
  const TextPosition from = std::min(anchor_, caret_);
  const TextPosition to = std::max(anchor_, caret_);
  if (items.Count() == 0) return QString();
  // The store's lines lie in rising order in one text: the bytes between
  // two places cost nothing to count.
  const char* begin = items.LineAt(from.line).data() + from.byte;
  const char* end = items.LineAt(to.line).data() + to.byte;
  if (static_cast<std::size_t>(end - begin) > copy_limit) return std::nullopt;
  QString text;
  for (std::int32_t line = from.line; line <= to.line; ++line) {
    std::string_view bytes = items.LineAt(line);
    const std::size_t stop = line == to.line ? to.byte : bytes.size();
    const std::size_t start = line == from.line ? from.byte : 0;
    bytes = bytes.substr(start, stop - start);
    text += platform::Decode(Encoding(), bytes);
    if (line < to.line) text += QLatin1Char('\n');
  }
  return text;
}

// Without a selection this copies the caret's whole line, as the list reads it. When the text
// cannot be had, the clipboard keeps what it held.
void ReadingView::Copy() {
  if (list_.Items().Count() == 0) return;
  std::optional<QString> text;
  if (HasSelection()) {
    text = SelectedText();
  } else {
    text = list_.RowText(caret_.line);
  }
  if (!text) {
    platform::ShowMessageBox(
        this,
        platform::ProgramBytes("选中的文字超过 ") + std::to_string(copy_limit >> 20) +
            platform::ProgramBytes(" MiB，剪贴板放不下，没有复制。请选得少一些再复制。"),
        platform::ProgramBytes("Reader"), platform::kMbIconStop);
    return;
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(*text, QClipboard::Clipboard);
  if (clipboard->supportsSelection()) clipboard->setText(*text, QClipboard::Selection);
}

// CaretLineText and CaretCharacter both start from this range, so the caret's offset always fits
// the text reported with it.
std::pair<std::size_t, std::size_t> ReadingView::CaretSpan() const {
  const std::string_view text = list_.Items().LineAt(caret_.line);
  if (text.size() <= kPieceBytes) return {0, text.size()};
  // A long line is read out a piece at a time: the one the caret is in.
  auto* self = const_cast<ReadingView*>(this);
  const int piece = self->PieceOf(caret_.line, caret_.byte);
  const std::size_t next = self->PieceStart(caret_.line, piece + 1);
  return {self->PieceStart(caret_.line, piece),
          next == std::string_view::npos ? text.size() : next};
}

QString ReadingView::CaretLineText() const {
  if (CurrentLine() < 0) return {};
  const auto [start, end] = CaretSpan();
  return platform::Decode(Encoding(), list_.Items().LineAt(caret_.line).substr(start, end - start));
}

// Counted in UTF-16 units, by decoding what lies between the start of the span and the caret.
int ReadingView::CaretCharacter() const {
  if (CurrentLine() < 0) return 0;
  const std::string_view text = list_.Items().LineAt(caret_.line);
  const std::size_t start = CaretSpan().first;
  const std::size_t caret = std::clamp(caret_.byte, start, text.size());
  return static_cast<int>(platform::Decode(Encoding(), text.substr(start, caret - start)).size());
}

// The top row and the caret stay, but the piece and visual row of the top counted the old cuts and
// start again at 0. Asking for the mode already set changes nothing.
void ReadingView::SetWrapping(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  ResetPieces();  // a long line is cut into pieces of another size
  horizontal_ = 0;
  top_.piece = 0;
  top_.sub = 0;
  EnsureCaretVisible();
}

void ReadingView::SetHighlight(const QString& text, bool match_case, bool regex) {
  highlight_.Set(text, match_case, regex);
  viewport()->update();
}

// --- events ---------------------------------------------------------------------

void ReadingView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
  // A new width breaks the piece into another number of rows, so the old row number could lie past
  // its end. The cuts between pieces do not depend on the width, so the piece stays.
  top_.sub = 0;
  UpdateScrollBars();
}

// Moves the caret by rows, so under a filter the arrows pass from one listed line to the next.
// Shift extends the selection in every move. A key that has no meaning here goes to the base class
// and leaves the list alone.
void ReadingView::keyPressEvent(QKeyEvent* event) {
  platform::Guarded([&] {
    const std::int32_t count = RowCount();
    if (count == 0) return;
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    const std::int32_t row = RowOfLine(caret_.line);
    // One row less than a screen, so that a row of the old page stays in sight: 29 for a screen of
    // 30.
    const int page = std::max(1, viewport()->height() / RowHeight() - 1);
    // A target before the first row or after the last is clamped. The column is the caret's byte
    // of the moment and is not remembered: from byte 40, passing a line of 25 bytes, the caret
    // goes on from 25.
    const auto to_row = [&](std::int64_t target, bool keep_column) {
      const auto r = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, count - 1));
      const std::int32_t line = LineOfRow(r);
      std::size_t byte = 0;
      if (keep_column) {
        // The same byte column, or the line's end where the line is shorter;
        // inside a character, that character's start. (The end of a line is
        // a boundary of its own.)
        const std::size_t size = list_.Items().LineAt(line).size();
        byte = std::min(caret_.byte, size);
        // PreviousBoundary gives the start of the character that holds the byte before its
        // argument. Asking at byte + 1 therefore leaves a boundary as it is and moves a byte
        // inside a character back to its start.
        if (byte < size) byte = PreviousBoundary(line, byte + 1);
      }
      MoveCaret({line, byte}, extend);
    };
    if (event->matches(QKeySequence::Copy)) {
      Copy();
      return;
    }
    switch (event->key()) {
      case Qt::Key_Up:
        to_row(std::int64_t{row} - 1, true);
        break;
      case Qt::Key_Down:
        to_row(std::int64_t{row} + 1, true);
        break;
      case Qt::Key_PageUp:
      case Qt::Key_PageDown: {
        // A screen of visual rows, so that a line longer than the screen
        // pages through too; the caret keeps its place on the screen.
        const bool down = event->key() == Qt::Key_PageDown;
        // Taken before the scroll, so that the caret can be put at the same spot on the new page.
        const QPoint caret_point = CaretPoint();
        const Top before = top_;
        ScrollRows(down ? page : -page);
        const bool moved = std::tie(before.row, before.piece, before.sub) !=
                           std::tie(top_.row, top_.piece, top_.sub);
        // When the text could not scroll any more, the key still does something: the caret goes to
        // the very end or the very start.
        if (moved) {
          MoveCaret(PositionAt(caret_point), extend);
        } else if (down) {
          const std::int32_t line = LineOfRow(count - 1);
          MoveCaret({line, list_.Items().LineAt(line).size()}, extend);
        } else {
          MoveCaret({LineOfRow(0), 0}, extend);
        }
        break;
      }
      case Qt::Key_Home:
        if (control) {
          to_row(0, false);
        } else {
          MoveCaret({caret_.line, 0}, extend);
        }
        break;
      case Qt::Key_End:
        if (control) {
          const std::int32_t line = LineOfRow(count - 1);
          MoveCaret({line, list_.Items().LineAt(line).size()}, extend);
        } else {
          MoveCaret({caret_.line, list_.Items().LineAt(caret_.line).size()}, extend);
        }
        break;
      case Qt::Key_Left:
        if (caret_.byte > 0) {
          MoveCaret({caret_.line, PreviousBoundary(caret_.line, caret_.byte)}, extend);
        } else if (row > 0) {
          const std::int32_t line = LineOfRow(row - 1);
          MoveCaret({line, list_.Items().LineAt(line).size()}, extend);
        }
        break;
      case Qt::Key_Right:
        if (caret_.byte < list_.Items().LineAt(caret_.line).size()) {
          MoveCaret({caret_.line, NextBoundary(caret_.line, caret_.byte)}, extend);
        } else if (row + 1 < count) {
          MoveCaret({LineOfRow(row + 1), 0}, extend);
        }
        break;
      default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Only a change of line reaches the list; moves inside a line do not select it again.
    if (list_.Items().ItemIndex() != caret_.line) list_.SelectByUser(caret_.line);
  });
}

void ReadingView::mousePressEvent(QMouseEvent* event) {
  platform::Guarded([&] {
    if (event->button() != Qt::LeftButton || RowCount() == 0) return;
    setFocus(Qt::MouseFocusReason);
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    MoveCaret(PositionAt(event->position().toPoint()), extend);
    dragging_ = true;
    if (list_.Items().ItemIndex() != caret_.line) list_.SelectByUser(caret_.line);
  });
}

void ReadingView::mouseMoveEvent(QMouseEvent* event) {
  platform::Guarded([&] {
    if (!dragging_ || (event->buttons() & Qt::LeftButton) == 0) {
      dragging_ = false;
      return;
    }
    const QPoint at = event->position().toPoint();
    // Past an edge, each mouse move scrolls by one visual row.
    if (at.y() < 0) ScrollRows(-1);
    if (at.y() >= viewport()->height()) ScrollRows(1);
    // Set directly and not through MoveCaret: the anchor must stay where the drag began, and the
    // scroll above is the only one wanted. The list hears of the new line when the button is
    // released.
    caret_ = PositionAt(at);
    viewport()->update();
  });
}

void ReadingView::mouseReleaseEvent(QMouseEvent* event) {
  platform::Guarded([&] {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    // The line the drag ended on is the current one, in the list too.
    if (RowCount() > 0 && list_.Items().ItemIndex() != caret_.line) {
      list_.SelectByUser(caret_.line);
    }
  });
}

void ReadingView::wheelEvent(QWheelEvent* event) {
  platform::Guarded([&] {
    // The usual wheel notch of 120 gives three visual rows. Turning away from the user is positive
    // and goes up, hence the minus sign.
    const int steps = event->angleDelta().y() / 40;
    if (steps != 0) ScrollRows(-steps);
    if (!wrap_ && event->angleDelta().x() != 0) {
      // Goes through the bar, which keeps the value in its range and reports it to
      // scrollContentsBy.
      horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().x());
    }
  });
}

// Down and Page Down in the filter field move the focus to the text. The key is used up by that
// and does not move the caret as well.
bool ReadingView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown) {
      setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void ReadingView::closeEvent(QCloseEvent* event) {
  // Both runs end here already, since Qt deletes a window closed this way only later, from the
  // event loop.
  StopFilter();
  search_.reset();
  settings::StoreReadingViewGeometry(saveGeometry());
  QAbstractScrollArea::closeEvent(event);
}

void ReadingView::UpdateTitle() { setWindowTitle(FileTitle(file_name_)); }

// --- the list ---------------------------------------------------------------------

void ReadingView::UpdatesSuspended(bool suspended) { viewport()->setUpdatesEnabled(!suspended); }

// Comes before the lines change: the runs still read the old ones and must have ended on return,
// and the matches number lines of the old text.
void ReadingView::LinesChanging() noexcept {
  StopFilter();
  search_.reset();
  matches_.reset();
}

// With to_top the text counts as new, and the caret, the filter and the message start over.
// Otherwise the caret keeps its place.
void ReadingView::LinesChanged(bool to_top) {
  ResetPieces();
  if (to_top) {
    top_ = {};
    caret_ = anchor_ = {};
    matches_.reset();
    ShowFilterMessage({}, false);
  }
  const std::int32_t count = list_.Items().Count();
  // The new text may be shorter than the old one; a caret on a line that is gone returns to the
  // start.
  if (caret_.line >= count) caret_ = anchor_ = {};
  UpdateScrollBars();
  viewport()->update();
}

// The early return also ends the round that starts when this view selects a line in the list
// itself, and it keeps the caret's column in that case.
void ReadingView::SelectionChanged(std::int32_t, std::int32_t current) {
  if (current < 0 || current == caret_.line) return;
  if (matches_) {
    // A line the filter did not list: back to the full view, there.
    const std::int32_t row = matches_->LowerBound(current);
    if (row >= matches_->Count() || matches_->At(row) != current) ClearFilter();
  }
  MoveCaret({current, 0}, false);
}

void ReadingView::FileLinesShown(std::string_view) {
  file_name_ = DialogFileName(main_window_);
  UpdateTitle();
}

// --- find and filter ----------------------------------------------------------------

void ReadingView::ShowFilterMessage(const QString& text, bool error) {
  message_->setText(text);
  QPalette colours = message_->palette();
  // Set on every message, so that the next ordinary one loses the red of an error.
  colours.setColor(QPalette::WindowText,
                   error ? QColor(200, 0, 0) : palette().color(QPalette::WindowText));
  message_->setPalette(colours);
}

// Checks the text and compiles a pattern here, then leaves the lines to a thread whose result
// PollFilter takes. The run before is ended first, since both use the same members. Rows of an
// earlier filter stay on the screen until the new result is in, also when the text is refused.
void ReadingView::StartFilter(const QString& text, bool match_case, bool regex) {
  StopFilter();
  if (list_gone_) return;
  const EncodingId id = Encoding();
  std::optional<std::string> bytes = platform::Encode(id, text);
  // The lines are compared in their own encoding, so text it cannot express is refused, and so are
  // line breaks and NUL. The length 3 is needed to get the NUL into the set; without it the string
  // would end there.
  if (!bytes || bytes->empty() ||
      bytes->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    ShowFilterMessage(platform::ProgramText("这段文字无法用当前编码查找"), true);
    return;
  }
  filter_needle_ = std::move(*bytes);
  filter_regex_.reset();
  if (regex) {
    PatternError error;
    filter_regex_ = LineRegex::Compile(filter_needle_, match_case, platform::Info(id).rule, &error);
    if (!filter_regex_) {
      ShowFilterMessage(PatternMessage(error), true);
      return;
    }
  }
  // StopFilter left cancel set; unless it is cleared before the thread starts, the new run would
  // be cancelled from the outset.
  filter_control_.cancel.store(false);
  filter_control_.lines_done.store(0);
  filter_done_.store(false);
  filter_failed_ = false;
  filter_result_.reset();
  FilterRequest request;
  request.needle = filter_needle_;
  request.match_case = match_case;
  request.rule = platform::Info(id).rule;
  request.regex = filter_regex_.get();
  ShowFilterMessage(platform::ProgramText("筛选中…"), false);
  const LineStore& store = list_.Items().Store();
  // The thread uses the list's lines and the compiled pattern by address and writes filter_result_
  // and filter_failed_, so these must be left alone until it is joined. An exception leaving the
  // thread would end the program, so any is turned into the flag.
  filter_thread_ = std::thread([this, request, &store] {
    try {
      filter_result_ = FilterLines(store, request, filter_control_);
    } catch (...) {
      filter_failed_ = true;
    }
    // The thread's last act. Its release pairs with the acquire in PollFilter, which thus sees the
    // result written before it.
    filter_done_.store(true, std::memory_order_release);
  });
  poll_.start();
}

// Asks the run to stop and waits until it has, so the lines are free on return. It may be called
// when nothing runs. A result the run still left behind is not shown, and StartFilter discards it.
void ReadingView::StopFilter() noexcept {
  filter_control_.cancel.store(true, std::memory_order_relaxed);
  if (filter_thread_.joinable()) filter_thread_.join();
  poll_.stop();
}

// Collects whatever has ended, for the timer and for the call that a finished search posts. The
// later of the two finds search_ empty and does nothing for it. An end that is neither a line nor
// "not found" shows no message.
void ReadingView::PollFilter() {
  if (search_ && search_->Finished()) {
    const std::int32_t found = search_->Wait();
    search_.reset();
    if (found >= 0) {
      GoToLine(found);
      ShowFilterMessage({}, false);
    } else if (found == kSearchNotFound) {
      ShowFilterMessage(platform::ProgramText("找不到"), false);
    }
  }
  if (filter_thread_.joinable()) {
    if (!filter_done_.load(std::memory_order_acquire)) {
      // At least 1, as the percentage divides by it: 250 of 1000 lines done reads 25%.
      const std::int32_t count = std::max(list_.Items().Count(), 1);
      const auto done = filter_control_.lines_done.load(std::memory_order_relaxed);
      ShowFilterMessage(platform::ProgramText("筛选中… ") +
                            QString::number(done * 100 / static_cast<std::uint64_t>(count)) +
                            QStringLiteral("%"),
                        false);
      return;
    }
    filter_thread_.join();
    if (filter_failed_) {
      ShowFilterMessage(platform::ProgramText("内存不足，无法筛选"), true);
    } else if (filter_result_) {
      const std::int32_t line = caret_.line;
      matches_ = std::move(filter_result_);
      filter_result_.reset();
      QString said = platform::ProgramText("共 ") + QString::number(matches_->Count()) +
                     platform::ProgramText(" 行");
      if (matches_->Undecided() > 0) {
        said += platform::ProgramText("（其中 ") + QString::number(matches_->Undecided()) +
                platform::ProgramText(" 行过于复杂，未能判断，也列出）");
      }
      ShowFilterMessage(said, false);
      top_ = {};
      if (matches_->Count() > 0) {
        // The caret moves to a listed line, its own if that is among them. With no match it stays,
        // and the view shows no rows. The list's selection is not touched either way.
        const std::int32_t row = RowOfLine(line);
        anchor_ = caret_ = {LineOfRow(row), 0};
        EnsureCaretVisible();
      }
      UpdateScrollBars();
      viewport()->update();
    }
  }
  // The timer serves both runs and stops only when neither is left.
  if (!filter_thread_.joinable() && !search_) poll_.stop();
}

// Ends a running filter even when none is shown yet; the message and the caret change only when
// there were matches to drop.
void ReadingView::ClearFilter() {
  StopFilter();
  if (!matches_) return;
  matches_.reset();
  ShowFilterMessage({}, false);
  const std::int32_t line = caret_.line;
  // Without a filter rows and lines have the same numbers, so this puts the caret's line at the
  // top.
  top_ = {line, 0, 0};
  MoveCaret({line, 0}, false);
}

// Under a filter this steps through the listed lines without searching. Otherwise it starts a
// search for the field's text from the neighbouring line; an empty field, text the encoding cannot
// express or a ticked pattern box puts the focus in the field instead.
void ReadingView::FindNext(bool down) {
  if (list_gone_ || list_.Items().Count() == 0) return;
  if (matches_) {
    const std::int32_t row = RowOfLine(caret_.line);
    const std::int32_t next = down ? row + (LineOfRow(row) == caret_.line ? 1 : 0) : row - 1;
    if (next >= 0 && next < matches_->Count()) GoToLine(LineOfRow(next));
    return;
  }
  std::optional<std::string> needle = platform::Encode(Encoding(), field_->text());
  if (!needle || needle->empty() || regex_->isChecked()) {
    field_->setFocus(Qt::ShortcutFocusReason);
    return;
  }
  // Starts beside the caret's line so that the same line is not found again. Past the first or
  // last line the answer is "not found", without going round.
  const std::int32_t from = caret_.line + (down ? 1 : -1);
  if (from < 0 || from >= list_.Items().Count()) {
    ShowFilterMessage(platform::ProgramText("找不到"), false);
    return;
  }
  // The run's end is posted to this window's thread at once; the timer only
  // keeps the progress going.
  search_ = std::make_unique<SearchRun>(
      list_.Items(), *needle, match_case_->isChecked(), down, platform::Info(Encoding()).rule, from,
      0, [this] {
        // Queued, so PollFilter runs in the window's thread and not inside the search's own
        // callback; with this as its context, Qt drops the call if the view is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { platform::Guarded([&] { PollFilter(); }); }, Qt::QueuedConnection);
      });
  poll_.start();
}

}  // namespace reader::tools
