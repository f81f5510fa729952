#include "MessageBox.h"

#include <QMessageBox>

#include "Codec.h"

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
