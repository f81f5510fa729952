// The status line: one field across the bottom of the window showing one
// 8-bit text (code page 936) from its left edge, vertically centred, in the
// font the desktop gives status bars. It has no panels. A size grip in the
// bottom right corner is shown on request.
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

#include "TComponent.h"

class QSizeGrip;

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

  // Whether the bottom right corner holds a grip that resizes the window;
  // Qt hides it while the window is maximized.
  void SetSizeGrip(bool shown);
  bool SizeGrip() const noexcept { return grip_ != nullptr; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceGrip();

  std::string text_;
  QString shown_;
  int changes_ = 0;
  QSizeGrip* grip_ = nullptr;
};

}  // namespace reader::platform
