// A window built from its definition (FormDefinition): title, place, first
// state, fixed client size, colours, font, controls, tab order and event
// bindings. The form fits the layout to the measured height of its font,
// keeps the status line along the bottom when maximized, clicks its default
// and cancel buttons on the Enter and Escape its controls pass on, and hands
// the close request to its owner.
#pragma once

#include <QMimeData>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FormDefinition.h"
#include "TComponent.h"

namespace reader::platform {

class TOpenDialog;

// The file that a drop of `data` names: exactly one local file, its path as
// the file system has it (bytes, not re-encoded). None for several files, a
// URL that is no local file, or no URL at all.
std::optional<std::string> DroppedFile(const QMimeData* data);

class TForm : public QWidget, public TComponent {
  Q_OBJECT

 public:
  using Handler = std::function<void(TObject* sender)>;
  using HandlerByName = std::function<Handler(std::string_view name)>;

  explicit TForm(TComponent* owner);
  ~TForm() override;

  const std::string& Caption() const noexcept { return caption_; }
  // The client size the definition gives, fitted to the font.
  QSize DesignedClientSize() const noexcept { return client_size_; }
  // The height of the text "0" in the window font (the font's line height),
  // as measured.
  int MeasuredTextHeight() const noexcept { return text_height_; }

  // Runs when the user closes the window (close box, Alt+F4, window menu).
  // The window stays; the owner decides what the close means.
  void SetOnClose(std::function<void()> on_close) { on_close_ = std::move(on_close); }

  // Runs, from the loop, with the path of one local file dropped on the
  // window; the window takes drops only while one is set.
  void SetOnFileDrop(std::function<void(const std::string& path)> on_drop);

  // The name the desktop gives the window when it shows it as an icon
  // (a panel's label).
  void SetIconName(const QString& name);

  // Finds a control or component created from the definition, by name.
  QObject* FindComponent(std::string_view name) const;
  template <typename T>
  T* Find(std::string_view name) const {
    return dynamic_cast<T*>(FindComponent(name));
  }
  // Finds a dialog component created from the definition, by name.
  TOpenDialog* FindOpenDialog(std::string_view name) const;

  // Where a window whose outer rectangle is `frame` goes to lie wholly in
  // `area`: moved just as far as it must be, never resized. A window larger
  // than the area keeps its top-left corner inside it, where its title bar can
  // be reached.
  static QPoint OnScreen(const QRect& frame, const QRect& area);

 protected:
  // Applies `definition`: creates the controls in their order with their
  // properties, binds their events through `handlers`, puts the built-in
  // lines into the lists and fits the layout to the font.
  void LoadDefinition(const FormDefinition& definition, const HandlerByName& handlers);

  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Placed {
    QWidget* widget;
    QRect rect;  // fitted to the font
    bool along_bottom;
  };
  // The parts of LoadDefinition: the window's name, caption and frame; its
  // colours and font; one control.
  void ApplyFrame(const FormDefinition& definition);
  void ApplyLook(const FormDefinition& definition);
  void CreateControl(const ControlDefinition& control, const HandlerByName& handlers);
  void FitLayout(const FormDefinition& definition);
  void LayOut();
  void FixSize(bool fixed);
  // Moves a window at its designed place onto the screen's available area
  // when that place runs partly off it; false when the window is not shown
  // normal, and so not looked at.
  bool KeepOnScreen();

  std::string caption_;
  QSize client_size_;
  int text_height_ = 0;
  bool fixed_frame_ = false;
  bool activated_once_ = false;
  bool designed_place_ = false;  // opens at the definition's Left, Top
  bool shown_once_ = false;
  bool framed_once_ = false;
  std::vector<Placed> placed_;
  std::vector<std::pair<std::string, QObject*>> components_;
  std::vector<std::pair<std::string, TOpenDialog*>> open_dialogs_;
  std::vector<QWidget*> tab_order_;
  std::function<void()> on_close_;
  std::function<void(const std::string&)> on_drop_;
};

}  // namespace reader::platform
