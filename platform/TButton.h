// A push button with a centred one-line caption. The button that holds the
// focus is drawn as the default button, and Enter (without Shift, Ctrl or
// Alt) or Space clicks it. While no button holds the focus, the window's
// default button (if one is made so) is drawn so; the window clicks it on
// Enter, and its cancel button on Escape. Captions have no accelerator keys.
#pragma once

#include <QPushButton>
#include <functional>
#include <string>
#include <string_view>

#include "TComponent.h"

namespace reader::platform {

class TButton : public QPushButton, public TObject {
  Q_OBJECT

 public:
  using ClickHandler = std::function<void(TObject* sender)>;

  explicit TButton(QWidget* parent = nullptr);

  // The caption in code page 936; "&" is shown as it is.
  void SetCaption(std::string_view caption);
  const std::string& Caption() const noexcept { return caption_; }

  // Runs on every click, once, with this button as the sender; an error that
  // leaves it goes to the error display.
  void SetOnClick(ClickHandler handler) { on_click_ = std::move(handler); }

  // The window's default button: Enter clicks it unless another button has
  // the focus.
  void SetDefaultButton(bool on);
  bool DefaultButton() const noexcept { return default_button_; }
  // The window's cancel button: Escape clicks it.
  void SetCancelButton(bool on) { cancel_button_ = on; }
  bool CancelButton() const noexcept { return cancel_button_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Clicked();

  std::string caption_;
  ClickHandler on_click_;
  bool default_button_ = false;
  bool cancel_button_ = false;
};

}  // namespace reader::platform
