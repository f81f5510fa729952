#include "TOpenDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <vector>

#include "Codec.h"
#include "FormDefinition.h"
#include "Guard.h"
#include "ModalScope.h"

namespace reader::platform {
namespace {

TOpenDialog::Answer& AnswerSeam() {
  static TOpenDialog::Answer answer;
  return answer;
}

TOpenDialog::Observer& ShownSeam() {
  static TOpenDialog::Observer observer;
  return observer;
}

// Places the dialog once it is laid out and shown, before the user works in
// it: moves it without resizing, restacking or activating it.
class Placer : public QObject {
 public:
  Placer(QFileDialog* dialog, QWidget* monitor_window)
      : QObject(dialog), dialog_(dialog), monitor_window_(monitor_window) {
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && event->type() == QEvent::Show && !placed_) {
      placed_ = true;
      Guarded([&] {
        Place();
        if (ShownSeam()) {
          QPointer<QFileDialog> dialog(dialog_);
          QTimer::singleShot(0, dialog_, [dialog] {
            if (dialog && ShownSeam()) ShownSeam()(*dialog);
          });
        }
      });
    }
    return false;
  }

 private:
  void Place() {
    QScreen* screen = nullptr;
    if (monitor_window_ != nullptr) screen = monitor_window_->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect frame = dialog_->frameGeometry();
    dialog_->move(TOpenDialog::Placement(screen->geometry(), frame.size()));
  }

  QFileDialog* dialog_;
  QPointer<QWidget> monitor_window_;
  bool placed_ = false;
};

// The dialog lists every file: no file-type choice is offered.
void HideTypeChoice(QFileDialog& dialog) {
  if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) combo->hide();
  if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) label->hide();
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

void TOpenDialog::SetAnswer(Answer answer) { AnswerSeam() = std::move(answer); }
void TOpenDialog::SetShownObserver(Observer observer) { ShownSeam() = std::move(observer); }

std::string TOpenDialog::FileNameText() const { return codec::FromNativePath(file_name_); }

QPoint TOpenDialog::Placement(const QRect& monitor, const QSize& size) {
  // C++ integer division truncates toward zero, as the placement asks.
  const int x = monitor.left() + (monitor.width() - size.width()) / 2;
  const int y = monitor.top() + (monitor.height() - size.height()) / 3;
  return {x, y};
}

bool TOpenDialog::Execute() {
  ModalScope modal;  // every other window disabled, the active one re-activated after
  if (AnswerSeam()) {
    std::optional<std::string> answer = AnswerSeam()(file_name_);
    if (!answer) return false;
    file_name_ = *answer;
    return true;
  }

  QFileDialog dialog(nullptr);
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist; one file at a time.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString());
  dialog.setSizeGripEnabled((options_ & ofEnableSizing) != 0);
  dialog.setWindowModality(Qt::ApplicationModal);
  HideTypeChoice(dialog);
  if (!file_name_.empty()) {
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(file_name_)));
  }
  new Placer(&dialog, monitor_window_);

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  file_name_ = QFile::encodeName(chosen.front()).toStdString();
  return true;
}

}  // namespace reader::platform
