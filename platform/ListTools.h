// The reader's tools on a list: its context menu (right click, the Menu key,
// Shift+F10) and the shortcuts of its entries, which work while the list has
// the focus:
//   复制 Ctrl+C          the selected line, whole, on the clipboard and in the
//                        primary selection; nothing when nothing is selected
//   查找… Ctrl+F         the find box
//   查找下一个 F3         the last search again, down (Shift+F3: up), without
//                        the box; the box when nothing was searched yet
//   转到行… Ctrl+G       the go-to-line box
//   重新读取 F5           the owner's reload
//   编码 ▸               the encodings of the list
// and the tooltip that shows the whole text of a row cut at the list's edge.
// None of them writes the status line.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "FindBox.h"

class QAction;
class QHelpEvent;
class QMenu;

namespace reader::platform {

class TListBox;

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
  QAction* AddAction(std::string_view text, const QKeySequence& key, std::function<void()> run,
                     bool in_menu = true);
  bool ShowTip(QHelpEvent* event);

  TListBox& list_;
  Reload reload_;
  QMenu* menu_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* go_to_ = nullptr;
  QAction* reload_action_ = nullptr;
  FindQuery last_;
  bool searched_ = false;
};

}  // namespace reader::platform
