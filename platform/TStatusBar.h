// The status line: one field across the bottom of the window showing one
// 8-bit text (code page 936) from its left edge, in the system's status-bar
// font.
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

#include "TComponent.h"

namespace reader::platform {

class TStatusBar : public QWidget, public TObject {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* parent = nullptr);

  const std::string& SimpleText() const noexcept { return text_; }
  // Shows `text`; the same text again changes nothing.
  void SetSimpleText(std::string_view text);

  // How many times the text was replaced on the screen (tests).
  int TextChanges() const noexcept { return changes_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string text_;
  QString shown_;
  int changes_ = 0;
};

}  // namespace reader::platform
