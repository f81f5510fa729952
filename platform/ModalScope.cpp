#include "ModalScope.h"

#include <QApplication>

namespace reader::platform {

ModalScope::ModalScope() : active_(QApplication::activeWindow()) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->isEnabled()) {
      disabled_.push_back({window, window->focusWidget()});
      window->setEnabled(false);
    }
  }
}

ModalScope::~ModalScope() {
  for (const Disabled& entry : disabled_) {
    if (!entry.window) continue;
    entry.window->setEnabled(true);
    if (entry.focus && entry.focus->window() == entry.window)
      entry.focus->setFocus(Qt::OtherFocusReason);
  }
  if (active_) active_->activateWindow();
}

}  // namespace reader::platform
