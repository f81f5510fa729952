#include "TOpenDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <vector>

#include "Boxes.h"
#include "Codec.h"
#include "FormDefinition.h"
#include "Guard.h"
#include "ModalScope.h"
#include "Settings.h"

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

  // Made before the dialog and gone after it: the dialog reads and writes
  // its state only where the program may.
  const settings::DialogStateGuard dialog_state;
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
  } else if (const std::optional<std::string> folder = settings::LastFolder()) {
    // The first dialog of a run opens where the last confirmed file of an
    // earlier run was, while that folder is still there.
    const QString name = QFile::decodeName(QByteArray::fromStdString(*folder));
    if (QFileInfo(name).isDir()) dialog.setDirectory(name);
  }
  // Placed as the program's boxes are, by the same rule.
  PlaceBox(&dialog, monitor_window_);
  // The tests' seam hears of the dialog from the loop, once it shows.
  QTimer::singleShot(0, &dialog, [&dialog] {
    if (ShownSeam()) ShownSeam()(dialog);
  });

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  file_name_ = QFile::encodeName(chosen.front()).toStdString();
  // Only a choice of the user's is remembered (not a test's answer, nor a
  // file named on the command line or dropped on the window).
  settings::StoreFolderOf(file_name_);
  return true;
}

}  // namespace reader::platform
