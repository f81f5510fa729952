#include "Accessible.h"

#include <QAccessibleWidget>
#include <mutex>

#include "TForm.h"
#include "TListBoxAccessible.h"
#include "TStatusBar.h"

namespace reader::platform {
namespace {

QAccessibleInterface* MakeInterface(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(TForm::staticMetaObject.className())) {
    if (auto* form = qobject_cast<TForm*>(object)) {
      return new QAccessibleWidget(form, QAccessible::Window);
    }
  }
  if (class_name == QLatin1String(TStatusBar::staticMetaObject.className())) {
    if (auto* status = qobject_cast<TStatusBar*>(object)) {
      return new QAccessibleWidget(status, QAccessible::StatusBar);
    }
  }
  // The program's box for a message in typed text (ShowTextBox) is a note,
  // as a message box is: an alert to assistive technology.
  if (class_name == QLatin1String("QDialog") && object->objectName() == QLatin1String("TextBox")) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
  }
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(&MakeInterface); });
  // Unlike the factory above, this runs on every call.
  TListBoxAccessible::Install();
}

}  // namespace reader::platform
