#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include "Codec.h"
#include "X11Window.h"

namespace reader::platform {
namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption,
                   unsigned flags) {
  if (Hook()) return Hook()(text, caption, flags);
  // Where the program cannot place its windows (Wayland), a box of no window
  // is the active window's own, as the find and go-to-line boxes are: the
  // compositor then keeps it over that window, with the keyboard.
  if (owner == nullptr && !CanPlaceWindows()) owner = QApplication::activeWindow();
  QMessageBox box(owner);
  box.setObjectName("ErrorBox");
  box.setTextFormat(Qt::PlainText);
  box.setText(codec::ToUnicode(text));
  box.setWindowTitle(codec::ToUnicode(caption));
  box.setIcon((flags & 0xF0) == kMbIconStop ? QMessageBox::Critical : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return kIdOk;
}

}  // namespace reader::platform
