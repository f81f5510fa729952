#include "ModalScope.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "BoxPlacement.h"

namespace reader::platform {
namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::Enter:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// The windows that refuse input now; each scope adds and removes its own.
std::vector<QPointer<QWidget>>& RefusingWindows() {
  static std::vector<QPointer<QWidget>> windows;
  return windows;
}

// The scopes alive now, the outermost first.
std::vector<ModalScope*>& LiveScopes() {
  static std::vector<ModalScope*> scopes;
  return scopes;
}

// The refusing top-level widget whose native window is `window`, if any.
const QWidget* WidgetOf(const QWindow* window) {
  for (const QPointer<QWidget>& widget : RefusingWindows()) {
    if (widget && widget->windowHandle() == window) return widget;
  }
  return nullptr;
}

// Whether a shortcut's receiver, an action or a QShortcut, belongs to a
// window that refuses input: an action to the windows of the widgets it was
// added to, anything else to the window of the widget it lives under.
bool ShortcutRefused(QObject* receiver) {
  if (auto* action = qobject_cast<QAction*>(receiver)) {
    for (QObject* object : action->associatedObjects()) {
      if (object->isWidgetType() &&
          ModalScope::RefusesInput(static_cast<QWidget*>(object)->window())) {
        return true;
      }
    }
  }
  for (QObject* up = receiver; up != nullptr; up = up->parent()) {
    if (up->isWidgetType()) return ModalScope::RefusesInput(static_cast<QWidget*>(up)->window());
  }
  return false;
}

// Takes the input of refusing windows before any widget sees it. A disabled
// widget would be drawn greyed; the window only refuses, its look stays.
class InputFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!IsInput(event->type())) return false;
    if (event->type() == QEvent::Shortcut && !watched->isWidgetType() && !watched->isWindowType()) {
      return ShortcutRefused(watched);
    }
    // Input from the windowing system comes to the native window first, and
    // is stopped there before Qt gives a clicked widget the focus.
    const QWidget* window = nullptr;
    if (watched->isWidgetType()) {
      window = static_cast<QWidget*>(watched)->window();
    } else if (watched->isWindowType()) {
      window = WidgetOf(static_cast<QWindow*>(watched));
    }
    if (!ModalScope::RefusesInput(window)) return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
        event->type() == QEvent::Drop || event->type() == QEvent::Close) {
      event->ignore();
    }
    return true;
  }
};

void EnsureFilter() {
  static QPointer<InputFilter> filter;
  if (filter || QCoreApplication::instance() == nullptr) return;
  filter = new InputFilter;
  filter->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

bool ModalScope::RefusesInput(const QWidget* window) {
  const auto& windows = RefusingWindows();
  return window != nullptr && std::find(windows.begin(), windows.end(), window) != windows.end();
}

bool ModalScope::Any() noexcept { return !LiveScopes().empty(); }

ModalScope::ModalScope(std::function<void()> close)
    : close_(std::move(close)), active_(QApplication::activeWindow()) {
  EnsureFilter();
  auto& windows = RefusingWindows();
  // Windows that went away are forgotten.
  windows.erase(std::remove(windows.begin(), windows.end(), nullptr), windows.end());
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    shown_before_.emplace_back(window);
    if (!window->isEnabled() || RefusesInput(window)) continue;
    refusing_.push_back({window, window->focusWidget()});
    windows.emplace_back(window);
  }
  LiveScopes().push_back(this);
}

void ModalScope::CloseAll() {
  // Copies: closing a box ends scopes only later, as the stack unwinds, but
  // a box's own handlers may delete windows meanwhile.
  const std::vector<ModalScope*> scopes = LiveScopes();
  for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
    const auto& before = (*scope)->shown_before_;
    std::vector<QPointer<QWidget>> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && std::find(before.begin(), before.end(), window) == before.end()) {
        boxes.emplace_back(window);
      }
    }
    for (const QPointer<QWidget>& box : boxes) {
      // A dialog ends as by its cancel button (its exec gives Rejected); any
      // other window, a menu say, and a dialog that stays after all, is
      // hidden. Either way the event loop that waits for it ends.
      if (auto* dialog = qobject_cast<QDialog*>(box.data())) dialog->reject();
      if (box && box->isVisible()) box->hide();
    }
    // A scope ends by the time its boxes' calls return only through the
    // stack: until then the pointer stays good.
    if ((*scope)->close_) (*scope)->close_();
  }
}

ModalScope::~ModalScope() {
  auto& scopes = LiveScopes();
  scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
  auto& windows = RefusingWindows();
  for (const Entry& entry : refusing_) {
    windows.erase(std::remove(windows.begin(), windows.end(), entry.window), windows.end());
    // The focus each window had comes back, should anything have moved it.
    if (entry.window && entry.focus && entry.focus->window() == entry.window &&
        entry.window->focusWidget() != entry.focus) {
      entry.focus->setFocus(Qt::OtherFocusReason);
    }
  }
  windows.erase(std::remove(windows.begin(), windows.end(), nullptr), windows.end());
  if (active_) active_->activateWindow();
}

int RunBox(QDialog& box, QWidget* monitor_window, const std::function<void()>& shown) {
  ModalScope modal;
  box.setWindowModality(Qt::ApplicationModal);
  PlaceBox(&box, monitor_window);
  // The box is the timer's context: a box gone before it fires takes the
  // call with it.
  QTimer::singleShot(0, &box, shown);
  return box.exec();
}

}  // namespace reader::platform
