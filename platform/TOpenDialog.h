// The file-open dialog component: Qt's own file dialog (not the desktop's), so
// its settings and its placement hold everywhere. It lists every file, takes
// one file, accepts a typed name that does not exist, can be resized, offers
// the last chosen path as its initial name, and is modal for the whole
// program. What it remembers from one run to the next is its owner's to keep
// (SetMemory): the folder the first dialog of a run opens in, and each file
// the user confirms in it. It opens centred horizontally on the main window's
// monitor with its top edge one third of the way down the free height
// (BoxPlacement).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

  // What the dialog remembers, kept by whoever owns it; each part may be
  // left unset (nothing remembered).
  struct Memory {
    // The folder (file system's form) the dialog opens in when it has no
    // file name yet; none for Qt's own choice.
    std::function<std::optional<std::string>()> last_folder;
    // Told of each path the user confirmed in the real dialog (not of a test's
    // answer, nor of a path confirmed by ConfirmNext).
    std::function<void(const std::string& path)> confirmed;
    // Made before the real dialog and let go after it, so that what it
    // holds lasts as long as the dialog (where Qt keeps the dialog's state).
    std::function<std::shared_ptr<void>()> hold_while_shown;
  };
  void SetMemory(Memory memory) { memory_ = std::move(memory); }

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
  Memory memory_;
};

}  // namespace reader::platform
