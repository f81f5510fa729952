// The go-to-line box: 行号 from 1 to the line count, as people count lines,
// in ASCII or full-width digits, with 确定 and 取消; modal for the whole
// program and placed like the file dialog. 确定 selects line n - 1 and
// scrolls it into view; a number outside 1 to the count gets a message and
// the box stays.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace reader::platform {
class TListBox;
}  // namespace reader::platform

namespace reader::tools {

using platform::TListBox;

class GoToLineBox : public QDialog {
  Q_OBJECT

 public:
  explicit GoToLineBox(TListBox& list);

  // Shows the box and returns once it is closed.
  void Ask();

  // Test seam: called with the box once it is shown.
  using Observer = std::function<void(GoToLineBox& box)>;
  static void SetShownObserver(Observer observer);

 private:
  void Go();

  TListBox& list_;
  QLineEdit* number_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace reader::tools
