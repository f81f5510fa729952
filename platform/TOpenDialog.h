// The file-open dialog component: Qt's own file dialog (not the desktop's), so
// its settings and its placement hold everywhere. It lists every file, takes
// one file, accepts a typed name that does not exist, can be resized, offers
// the last chosen path as its initial name, and is modal for the whole
// program. The first dialog of a run opens in the folder of the file last
// confirmed in the dialog in an earlier run (Settings), which each
// confirmation in the dialog stores. It opens centred horizontally on the
// main window's monitor with its top edge one third of the way down the free
// height.
#pragma once

#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TComponent.h"

class QFileDialog;
class QWidget;

namespace reader::platform {

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner);

  // The last confirmed path in the file system's form (for opening), empty at
  // start.
  const std::string& FileName() const noexcept { return file_name_; }
  // The same path in code page 936 (for the status line and messages).
  std::string FileNameText() const;

  std::uint32_t Options() const noexcept { return options_; }
  void SetOptions(std::uint32_t options) noexcept { options_ = options; }
  // The window whose monitor the dialog opens on.
  void SetMonitorWindow(QWidget* window) noexcept { monitor_window_ = window; }

  // Show the dialog: true when the user confirmed a name, which FileName then
  // holds; false when the user cancelled or closed it, or it failed, and then
  // FileName is unchanged.
  bool Execute();
  // The next Execute confirms `path` (in the file system's form) at once,
  // without showing the dialog, as if the user had chosen it: a file named on
  // the command line or dropped on the window takes the command's own path.
  void ConfirmNext(std::optional<std::string> path);

  // Where the dialog's outer top-left corner goes on `monitor` for a dialog of
  // outer size `size`: centred horizontally, one third down vertically, with
  // divisions truncating toward zero.
  static QPoint Placement(const QRect& monitor, const QSize& size);

  // Test seam: when set, Execute calls this with the dialog's initial file
  // name instead of showing the dialog; a value is the confirmed path, none a
  // cancel. Nothing is stored for a later run.
  using Answer = std::function<std::optional<std::string>(const std::string& initial_name)>;
  static void SetAnswer(Answer answer);
  // Test seam: called with the real dialog once it is shown and placed.
  using Observer = std::function<void(QFileDialog& dialog)>;
  static void SetShownObserver(Observer observer);

 private:
  std::string file_name_;
  std::optional<std::string> confirm_next_;
  std::uint32_t options_ = 0;
  QWidget* monitor_window_ = nullptr;
};

}  // namespace reader::platform
