#include "ListTools.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <new>

#include "CommandGate.h"
#include "EncodingChoice.h"
#include "GoToLineBox.h"
#include "Guard.h"
#include "Notes.h"
#include "ProgramText.h"
#include "ReadingView.h"
#include "ReadingViewAccessible.h"
#include "TListBox.h"
#include "filter.h"

namespace reader::tools {

using platform::CommandsOpen;
using platform::Guarded;
using platform::ProgramBytes;
using platform::ProgramText;

namespace {

// How wide a tooltip's lines run: about 72 characters of the tooltip's font,
// never more than two thirds of the screen.
constexpr int kTipColumns = 72;

// A line of more bytes than this never decodes to nothing: every byte shows
// as a character or as U+FFFD, and only a byte order mark (four bytes at
// most) may vanish. An empty text from a longer line is a decoder that gave
// up.
constexpr std::size_t kLongestVanishing = 4;

ListTools::LineReader& LineReaderSeam() {
  static ListTools::LineReader reader;
  return reader;
}

}  // namespace

void ListTools::SetLineReader(LineReader reader) { LineReaderSeam() = std::move(reader); }

ListTools::ListTools(TListBox& list, Reload reload)
    : QObject(&list), list_(list), reload_(std::move(reload)) {
  // A file's lines show in the encoding chosen for that file.
  list_.SetFileEncodings(FileEncodingChoice());
  menu_ = new QMenu(&list_);
  menu_->setObjectName(QStringLiteral("ListMenu"));
  // The menu shows the first key of each entry.
  copy_ = AddAction("复制",
                    {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)},
                    [this] { Copy(); });
  menu_->addSeparator();
  AddAction("查找…", {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { Find(); });
  AddAction("查找下一个", {QKeySequence(Qt::Key_F3)}, [this] { FindNext(true); });
  AddAction(
      "查找上一个", {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { FindNext(false); }, false);
  go_to_ = AddAction("转到行…", {QKeySequence(Qt::CTRL | Qt::Key_G)}, [this] { GoToLine(); });
  menu_->addSeparator();
  // The reading view this entry opens reads out to assistive technology.
  ReadingViewAccessible::Install();
  AddAction("阅读视图", {QKeySequence(Qt::CTRL | Qt::Key_R)}, [this] {
    const std::optional<FindQuery> last = LastFind();
    tools::OpenReadingView(list_, list_.window(), last ? &*last : nullptr);
  });
  reload_action_ = AddAction("重新读取", {QKeySequence(Qt::Key_F5)}, [this] { ReadAgain(); });
  menu_->addSeparator();
  QMenu* encodings = MakeEncodingMenu(list_, menu_);
  encodings->setTitle(ProgramText("编码"));
  menu_->addMenu(encodings);
  // Shift+F10 opens the menu as the Menu key does, and like it only while the
  // list has the focus: it is the list's own menu.
  AddAction(
      "", {QKeySequence(Qt::SHIFT | Qt::Key_F10)}, [this] { ShowMenu(KeyboardMenuPoint()); }, false,
      Qt::WidgetShortcut);

  // Entries that would do nothing now show so while the menu is open; their
  // shortcuts work again once it closes.
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    copy_->setEnabled(list_.Items().ItemIndex() >= 0);
    go_to_->setEnabled(list_.Items().Count() > 0);
    reload_action_->setEnabled(!reload_.available || reload_.available());
  });
  connect(menu_, &QMenu::aboutToHide, this, [this] {
    copy_->setEnabled(true);
    go_to_->setEnabled(true);
    reload_action_->setEnabled(true);
  });

  list_.installEventFilter(this);
  list_.viewport()->installEventFilter(this);
}

QAction* ListTools::AddAction(std::string_view text, const QList<QKeySequence>& keys,
                              std::function<void()> run, bool in_menu,
                              Qt::ShortcutContext context) {
  auto* action = new QAction(ProgramText(text), &list_);
  action->setShortcuts(keys);
  // A window shortcut of an action of the list works wherever the focus is
  // in the list's window, and in no other window (a box of the program, or
  // another top-level window, has its own keys).
  action->setShortcutContext(context);
  connect(action, &QAction::triggered, this, [run = std::move(run)] { Guarded([&] { run(); }); });
  list_.addAction(action);
  if (in_menu) menu_->addAction(action);
  return action;
}

bool ListTools::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
      watched == list_.viewport()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      Guarded([&] { SelectUnder(mouse->position().toPoint()); });
    }
    return false;  // the list goes on as it does for any press
  }
  if (event->type() == QEvent::ContextMenu && (watched == &list_ || watched == list_.viewport())) {
    // A right click on the rows opens the menu where it was; the Menu key
    // while the list has the focus at the selected row.
    const auto* asked = static_cast<QContextMenuEvent*>(event);
    const QPoint global =
        asked->reason() == QContextMenuEvent::Mouse ? asked->globalPos() : KeyboardMenuPoint();
    Guarded([&] { ShowMenu(global); });
    return true;
  }
  if (event->type() == QEvent::ToolTip && watched == list_.viewport()) {
    bool shown = false;
    Guarded([&] { shown = ShowTip(static_cast<QHelpEvent*>(event)); });
    if (!shown) QToolTip::hideText();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void ListTools::ShowMenu(const QPoint& global) {
  if (!CommandsOpen()) return;
  menu_->exec(global);
}

QPoint ListTools::KeyboardMenuPoint() const {
  const QRect rows = list_.viewport()->rect();
  const std::int32_t selected = list_.Items().ItemIndex();
  QPoint at = rows.center();
  if (selected >= 0) {
    const QRect row = list_.RowRect(selected);
    if (rows.contains(row.center())) at = row.center();
  }
  return list_.viewport()->mapToGlobal(at);
}

void ListTools::SelectUnder(const QPoint& point) {
  if (!CommandsOpen()) return;
  const std::int32_t row = list_.RowAt(point);
  if (row < 0) return;  // below the last row: the selection stays
  // As a left click: the list takes the focus, the row is selected and
  // scrolled into view, and OnClick is raised even when it was selected.
  if (!list_.hasFocus()) list_.setFocus(Qt::MouseFocusReason);
  if (row != list_.Items().ItemIndex()) list_.Items().SetItemIndex(row);
  if (list_.OnClick) list_.OnClick();
}

std::optional<QString> ListTools::WholeLine(std::int32_t row) const {
  try {
    QString text = LineReaderSeam() ? LineReaderSeam()(list_, row) : list_.RowText(row);
    if (text.isEmpty() && list_.Items().LineAt(row).size() > kLongestVanishing) {
      return std::nullopt;
    }
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void ListTools::Copy() {
  if (!CommandsOpen()) return;
  const std::int32_t row = list_.Items().ItemIndex();
  if (row < 0) return;
  const std::optional<QString> text = WholeLine(row);
  if (!text) {
    // Never a part of the line, nor an empty clipboard: what it held stays.
    ShowNote(ProgramBytes("内存不足，无法复制这一行。"));
    return;
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(*text, QClipboard::Clipboard);
  // Where the platform has a primary selection (X11), it gets the line too,
  // for a middle click elsewhere.
  if (clipboard->supportsSelection()) clipboard->setText(*text, QClipboard::Selection);
}

void ListTools::Find() {
  if (!CommandsOpen()) return;
  FindBox box(list_, last_);
  box.Ask();
  if (box.Searched()) {
    last_ = *box.Searched();
    searched_ = true;
    ShowMatches();
  }
}

void ListTools::ShowMatches() {
  marks_.Set(last_.text, last_.match_case, last_.regex);
  list_.SetSelectedRowMarks(
      [this](std::int32_t row, const QString& shown) { return MatchesShown(row, shown); });
  for (ReadingView* view : list_.findChildren<ReadingView*>(Qt::FindDirectChildrenOnly)) {
    view->SetHighlight(last_.text, last_.match_case, last_.regex);
  }
}

std::vector<std::pair<int, int>> ListTools::MatchesShown(std::int32_t row, const QString& shown) {
  std::vector<std::pair<int, int>> marks;
  const platform::EncodingId encoding = list_.Encoding();
  LineMatcher* matcher = marks_.For(encoding);
  if (matcher == nullptr || row < 0 || row >= list_.Items().Count()) return marks;
  // Only the start of the line shows: its matches there, counted in the
  // characters of the text shown.
  const std::string_view line = list_.Items().LineAt(row);
  const std::string_view part = line.substr(
      0, std::min<std::size_t>(line.size(), 4 * static_cast<std::size_t>(shown.size()) + 16));
  const CharRule rule = platform::Info(encoding).rule;
  std::size_t at = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  while (at <= part.size() && marks.size() < 64 &&
         matcher->Next(part, at, &start, &end, part.size() < line.size()) ==
             LineRegex::MatchResult::kYes) {
    if (end > start) {
      const auto first = static_cast<int>(platform::Decode(encoding, part.substr(0, start)).size());
      if (first >= shown.size()) break;
      const auto last = static_cast<int>(platform::Decode(encoding, part.substr(0, end)).size());
      marks.emplace_back(first, last - first);
      at = end;
    } else {
      if (start >= part.size()) break;
      at = start + CharLength(rule, part, start);
    }
  }
  return marks;
}

void ListTools::FindNext(bool down) {
  if (!CommandsOpen()) return;
  FindQuery query = last_;
  query.down = down;
  FindBox box(list_, query);
  if (searched_) {
    box.Repeat();
  } else {
    box.Ask();  // nothing to repeat yet: the user says what to look for
  }
  if (box.Searched()) {
    last_ = *box.Searched();
    searched_ = true;
    ShowMatches();
  }
}

void ListTools::GoToLine() {
  if (!CommandsOpen()) return;
  if (list_.Items().Count() == 0) return;
  GoToLineBox box(list_);
  box.Ask();
}

void ListTools::ReadAgain() {
  if (!CommandsOpen()) return;
  if (!reload_.run || (reload_.available && !reload_.available())) return;
  reload_.run();
}

bool ListTools::ShowTip(QHelpEvent* event) {
  const std::int32_t row = list_.RowAt(event->pos());
  if (row < 0 || !list_.RowCut(row)) return false;
  // Enough bytes for the characters the tip shows, whatever the encoding.
  const std::size_t bytes = 4 * static_cast<std::size_t>(kTipCharacters) + 4;
  const bool more = list_.Items().LineAt(row).size() > bytes;
  const QFont font = QToolTip::font();
  int width = QFontMetrics(font).averageCharWidth() * kTipColumns;
  if (const QScreen* screen = list_.screen()) {
    width = std::min(width, screen->availableGeometry().width() * 2 / 3);
  }
  const QString tip = TipText(list_.RowText(row, bytes), more, font, std::max(width, 1));
  // Escaped for the tooltip, which would take markup in it: the line shows
  // exactly as its text is, spaces included, broken where TipText broke it.
  QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpacePre),
                     list_.viewport(), list_.RowRect(row));
  return true;
}

QString ListTools::TipText(const QString& line, bool more, const QFont& font, int width) {
  QString text = line;
  if (text.size() > kTipCharacters) {
    qsizetype keep = kTipCharacters;
    if (text.at(keep - 1).isHighSurrogate()) --keep;  // never half a character
    text.truncate(keep);
    more = true;
  }
  if (more) text += QChar(0x2026);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
    piece.setLineWidth(width);
    lines.append(text.mid(piece.textStart(), piece.textLength()));
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

}  // namespace reader::tools
