#include "TButton.h"

#include <QKeyEvent>

#include "Codec.h"
#include "Guard.h"
#include "search_run.h"

namespace reader::platform {
namespace {

// Draws `focused` as the default button among the buttons of its window, or,
// with no button focused, the one that is the window's default button.
void DrawDefault(QWidget* window, const TButton* focused) {
  for (TButton* button : window->findChildren<TButton*>()) {
    button->setDefault(focused != nullptr ? button == focused : button->DefaultButton());
  }
}

}  // namespace

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Auto-default: styles that frame the default button leave room for the
  // frame, which every button gets while it holds the focus. (Enter is
  // handled here, not by Qt.)
  setAutoDefault(true);
  connect(this, &QPushButton::clicked, this, [this] { Clicked(); });
}

void TButton::SetCaption(std::string_view caption) {
  caption_.assign(caption);
  // "&" would make the next letter an accelerator; the caption shows it as is.
  setText(codec::ToUnicode(caption_).replace(u'&', QStringLiteral("&&")));
  setAccessibleName(codec::ToUnicode(caption_));
}

void TButton::Clicked() {
  // A button is a command like any other: while a search runs, a click does
  // nothing. (Under a box the window refuses the user's clicks already; the
  // reading view's own search runs with no box, so only this keeps a click
  // from opening the file dialog and reading a file under it.)
  if (SearchRun::Running() > 0) return;
  if (on_click_) Guarded([&] { on_click_(this); });
}

void TButton::SetDefaultButton(bool on) {
  default_button_ = on;
  DrawDefault(window(), qobject_cast<TButton*>(window()->focusWidget()));
}

void TButton::focusInEvent(QFocusEvent* event) {
  QPushButton::focusInEvent(event);
  DrawDefault(window(), this);
}

void TButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  // If the focus goes to another button, its focus-in draws it so next.
  DrawDefault(window(), nullptr);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const auto held =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (enter) {
    if (held == 0) click();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace reader::platform
