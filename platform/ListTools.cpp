#include "ListTools.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QScreen>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

#include "Boxes.h"
#include "Encoding.h"
#include "GoToLineBox.h"
#include "Guard.h"
#include "ReadingView.h"
#include "TListBox.h"

namespace reader::platform {
namespace {

// How wide a tooltip's lines run: about 72 characters of the tooltip's font,
// never more than two thirds of the screen.
constexpr int kTipColumns = 72;

}  // namespace

ListTools::ListTools(TListBox& list, Reload reload)
    : QObject(&list), list_(list), reload_(std::move(reload)) {
  menu_ = new QMenu(&list_);
  menu_->setObjectName(QStringLiteral("ListMenu"));
  copy_ = AddAction("复制", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Copy(); });
  menu_->addSeparator();
  AddAction("查找…", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { Find(); });
  AddAction("查找下一个", QKeySequence(Qt::Key_F3), [this] { FindNext(true); });
  AddAction(
      "查找上一个", QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(false); }, false);
  go_to_ = AddAction("转到行…", QKeySequence(Qt::CTRL | Qt::Key_G), [this] { GoToLine(); });
  menu_->addSeparator();
  AddAction("阅读视图", QKeySequence(Qt::CTRL | Qt::Key_R),
            [this] { tools::OpenReadingView(list_, list_.window()); });
  reload_action_ = AddAction("重新读取", QKeySequence(Qt::Key_F5), [this] { ReadAgain(); });
  menu_->addSeparator();
  QMenu* encodings = MakeEncodingMenu(list_, menu_);
  encodings->setTitle(ProgramText("编码"));
  menu_->addMenu(encodings);
  // Shift+F10 opens the menu where the Menu key does: at the focus row.
  AddAction(
      "", QKeySequence(Qt::SHIFT | Qt::Key_F10),
      [this] {
        ShowMenu(
            list_.mapToGlobal(list_.inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));
      },
      false);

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

QAction* ListTools::AddAction(std::string_view text, const QKeySequence& key,
                              std::function<void()> run, bool in_menu) {
  auto* action = new QAction(ProgramText(text), &list_);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WidgetShortcut);
  connect(action, &QAction::triggered, this, [run = std::move(run)] { Guarded([&] { run(); }); });
  list_.addAction(action);
  if (in_menu) menu_->addAction(action);
  return action;
}

bool ListTools::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu && (watched == &list_ || watched == list_.viewport())) {
    // A right click on the rows, or the Menu key while the list has the focus.
    const QPoint global = static_cast<QContextMenuEvent*>(event)->globalPos();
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

void ListTools::ShowMenu(const QPoint& global) { menu_->exec(global); }

void ListTools::Copy() {
  const std::int32_t row = list_.Items().ItemIndex();
  if (row < 0) return;
  const QString text = list_.LineText(row);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(text, QClipboard::Clipboard);
  if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

void ListTools::Find() {
  FindBox box(list_, last_);
  box.Ask();
  if (box.Searched()) {
    last_ = *box.Searched();
    searched_ = true;
  }
}

void ListTools::FindNext(bool down) {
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
  }
}

void ListTools::GoToLine() {
  if (list_.Items().Count() == 0) return;
  GoToLineBox box(list_);
  box.Ask();
}

void ListTools::ReadAgain() {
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
  const QString tip = TipText(list_.LineTextStart(row, bytes), more, font, std::max(width, 1));
  // Escaped for the tooltip, which would take markup in it: the line shows
  // exactly as its text is, spaces included, broken where TipText broke it.
  QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpacePre),
                     list_.viewport(), list_.VisualRect(row));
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

}  // namespace reader::platform
