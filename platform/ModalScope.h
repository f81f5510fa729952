// Makes a box or dialog modal for the whole program: while the scope lives,
// every visible top-level window that takes input refuses it (mouse, keys,
// wheel, drops, close requests) but keeps its look, as a disabled top-level
// window does; when the scope ends, each of them that still exists takes
// input again and the window that was active before is activated again.
//
// Refusing input includes the shortcuts of a refusing window: a shortcut's
// event goes to its action (or QShortcut), no widget, and is refused when the
// action belongs to a refusing window. So no command of a window under a box
// runs, whatever key starts it.
//
// A scope also knows its boxes: the top-level windows that were not shown
// when it began, and how to end what it stands for where that is no window
// yet (a search whose box is still hidden). So everything of the program
// that runs inside a scope can be closed at once when the session ends.
//
// Scopes live on the user-interface thread only, nested like the event loops
// of the boxes they stand for.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QDialog;

namespace reader::platform {

class ModalScope {
 public:
  // `close`, when given, ends what the scope stands for as its cancel would;
  // CloseAll calls it after closing the scope's boxes.
  explicit ModalScope(std::function<void()> close = {});
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

  // Whether `window` (a top-level window) refuses input because of a scope.
  static bool RefusesInput(const QWidget* window);

  // Whether any scope is alive: a box of the program runs.
  static bool Any() noexcept;

  // Closes the boxes of every live scope, the innermost first, as their
  // cancel would: a dialog is rejected, any other window hidden, and the
  // scope's own close is called. Each box's own event loop then ends, so its
  // scope ends as the call stack unwinds. With no scope alive it does nothing.
  static void CloseAll();

 private:
  std::function<void()> close_;
  QPointer<QWidget> active_;
  // The top-level windows shown when the scope began; any other shown now
  // is one of its boxes.
  std::vector<QPointer<QWidget>> shown_before_;
  struct Entry {
    QPointer<QWidget> window;
    QPointer<QWidget> focus;
  };
  std::vector<Entry> refusing_;
};

// Runs `box` (a box of the program, or the file dialog) as the program runs
// every one of them: inside a ModalScope, modal for the whole program (every
// other window refuses input and keeps its look) and placed by PlaceBox over
// `monitor_window`; `shown` is called from the loop once the box shows
// (where the tests answer it). Returns the box's result once it is closed.
int RunBox(QDialog& box, QWidget* monitor_window, const std::function<void()>& shown);

}  // namespace reader::platform
