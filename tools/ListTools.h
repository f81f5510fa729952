// The reader's tools on a list: its context menu (right click, the Menu key,
// Shift+F10) and the shortcuts of its entries, which work wherever the focus
// is in the list's window (on a button just clicked too):
//   复制 Ctrl+C, Ctrl+Insert  the selected line, whole, on the clipboard and
//                        in the primary selection; nothing when nothing is
//                        selected, and a note when the line cannot be had
//                        whole (the clipboard then keeps what it held)
//   查找… Ctrl+F         the find box
//   查找下一个 F3         the last search again, down (Shift+F3: up), without
//                        the box; the box when nothing was searched yet
//   转到行… Ctrl+G       the go-to-line box
//   重新读取 F5           the owner's reload
//   编码 ▸               the encodings of the list
// and the tooltip that shows the whole text of a row cut at the list's edge.
// Once a find was made, its text (or pattern) is marked where it shows in the
// selected row, and in every line of the reading view; before that the list
// is drawn as it always was.
// A right click selects the row under the pointer as a left click does, and
// the menu then acts on it; the Menu key and Shift+F10 (with the focus in the
// list) open the menu at the selected row, or at the list's centre when that
// row is out of view. Each command runs only while commands are open (see
// CommandGate.h). None of them writes the status line but 重新读取, which is
// the read-file command.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "FindBox.h"
#include "FindMatcher.h"

class QAction;
class QHelpEvent;
class QMenu;

namespace reader::platform {
class TListBox;
}  // namespace reader::platform

namespace reader::tools {

using platform::TListBox;

class ListTools : public QObject {
  Q_OBJECT

 public:
  struct Reload {
    std::function<void()> run;        // reads the last read file again
    std::function<bool()> available;  // whether there is one
  };
  // Tools for `list`, which owns them.
  ListTools(TListBox& list, Reload reload);

  void Copy();
  void Find();
  void FindNext(bool down);
  void GoToLine();
  void ReadAgain();
  // Opens the context menu at `global` (screen coordinates).
  void ShowMenu(const QPoint& global);
  // Where the keyboard opens the menu (screen coordinates): the centre of the
  // selected row when it is in view, otherwise the centre of the rows' area.
  QPoint KeyboardMenuPoint() const;

  // Test seam: reads a row's whole text in place of the list (a decoder that
  // runs out of memory); an empty function restores the list's own.
  using LineReader = std::function<QString(const TListBox& list, std::int32_t row)>;
  static void SetLineReader(LineReader reader);

  // The query of the last find made; none before the first.
  std::optional<FindQuery> LastFind() const {
    return searched_ ? std::optional<FindQuery>(last_) : std::nullopt;
  }

  // The menu, for tests.
  QMenu* Menu() const noexcept { return menu_; }

  // The text a tooltip shows for a line: at most kTipCharacters of it (then
  // "…", also when `more` says the line goes on), broken into lines no wider
  // than `width` pixels in `font`.
  static constexpr int kTipCharacters = 2000;
  static QString TipText(const QString& line, bool more, const QFont& font, int width);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddAction(std::string_view text, const QList<QKeySequence>& keys,
                     std::function<void()> run, bool in_menu = true,
                     Qt::ShortcutContext context = Qt::WindowShortcut);
  bool ShowTip(QHelpEvent* event);
  // A right click at `point` (viewport coordinates): selects the row under
  // it as a left click would.
  void SelectUnder(const QPoint& point);
  // The whole text of `row`; nothing when it cannot be had whole.
  std::optional<QString> WholeLine(std::int32_t row) const;

  TListBox& list_;
  Reload reload_;
  QMenu* menu_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* go_to_ = nullptr;
  QAction* reload_action_ = nullptr;
  // Marks the last find's matches in the selected row and the reading views.
  void ShowMatches();
  // The character ranges of the last find's matches in the text `shown` of
  // `row` (its start, as the list draws it).
  std::vector<std::pair<int, int>> MatchesShown(std::int32_t row, const QString& shown);

  FindQuery last_;
  bool searched_ = false;
  // The last find as the selected row's marks match it.
  FindMatcher marks_;
};

}  // namespace reader::tools
