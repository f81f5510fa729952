#include "TOpenDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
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

// Places the dialog by its outer (frame) rectangle, moving it without
// resizing, restacking or activating it. When it is shown the frame is not
// known yet, so the first place uses the monitor window's frame as a guess;
// once the window manager has framed and mapped it (its first exposure), the
// real frame decides, and the dialog moves again if that differs.
class Placer : public QObject {
 public:
  Placer(QFileDialog* dialog, QWidget* monitor_window)
      : QObject(dialog), dialog_(dialog), monitor_window_(monitor_window) {
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && event->type() == QEvent::Show && !shown_) {
      shown_ = true;
      Guarded([&] {
        if (QWindow* window = dialog_->windowHandle()) window->installEventFilter(this);
        Place(GuessedFrame());
        if (ShownSeam()) {
          QPointer<QFileDialog> dialog(dialog_);
          QTimer::singleShot(0, dialog_, [dialog] {
            if (dialog && ShownSeam()) ShownSeam()(*dialog);
          });
        }
      });
    } else if (watched != dialog_ && event->type() == QEvent::Expose && !framed_ &&
               dialog_->windowHandle() != nullptr && dialog_->windowHandle()->isExposed()) {
      framed_ = true;
      Guarded([&] { Place(dialog_->frameGeometry().size()); });
    }
    return false;
  }

 private:
  // The dialog's outer size before the window manager has framed it: its
  // size plus the frame the main window got.
  QSize GuessedFrame() const {
    QSize size = dialog_->frameGeometry().size();
    if (size == dialog_->size() && monitor_window_ != nullptr && monitor_window_->isVisible()) {
      const QRect outer = monitor_window_->frameGeometry();
      const QRect inner = monitor_window_->geometry();
      size += QSize(outer.width() - inner.width(), outer.height() - inner.height());
    }
    return size;
  }

  void Place(const QSize& frame) {
    if (frame == placed_size_) return;
    QScreen* screen = nullptr;
    if (monitor_window_ != nullptr) screen = monitor_window_->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    placed_size_ = frame;
    dialog_->move(TOpenDialog::Placement(screen->geometry(), frame));
  }

  QFileDialog* dialog_;
  QPointer<QWidget> monitor_window_;
  QSize placed_size_;
  bool shown_ = false;
  bool framed_ = false;
};

// The dialog lists every file: no file-type choice is offered. The choice is
// the combo box that lists the dialog's name filters, with the label in the
// first column of its row of the dialog's grid.
void HideTypeChoice(QFileDialog& dialog) {
  const QStringList filters = dialog.nameFilters();
  for (auto* combo : dialog.findChildren<QComboBox*>()) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
    if (items != filters) continue;
    combo->hide();
    auto* grid = qobject_cast<QGridLayout*>(combo->parentWidget()->layout());
    const int index = grid != nullptr ? grid->indexOf(combo) : -1;
    if (index < 0) continue;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    if (QLayoutItem* first = grid->itemAtPosition(row, 0)) {
      if (auto* label = qobject_cast<QLabel*>(first->widget())) label->hide();
    }
  }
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

void TOpenDialog::ConfirmNext(std::optional<std::string> path) { confirm_next_ = std::move(path); }

bool TOpenDialog::Execute() {
  if (confirm_next_) {
    file_name_ = std::move(*confirm_next_);
    confirm_next_.reset();
    return true;
  }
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
