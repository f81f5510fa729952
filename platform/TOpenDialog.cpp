#include "TOpenDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <vector>

#include "Codec.h"
#include "FormDefinition.h"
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

void TOpenDialog::ConfirmNext(std::optional<std::string> path) { confirm_next_ = std::move(path); }

bool TOpenDialog::Execute() {
  if (confirm_next_) {
    file_name_ = std::move(*confirm_next_);
    confirm_next_.reset();
    return true;
  }
  if (AnswerSeam()) {
    // Modal as the real dialog is, for as long as the answer takes.
    ModalScope modal;
    std::optional<std::string> answer = AnswerSeam()(file_name_);
    if (!answer) return false;
    file_name_ = *answer;
    return true;
  }

  // Made before the dialog and gone after it.
  const std::shared_ptr<void> held =
      memory_.hold_while_shown ? memory_.hold_while_shown() : nullptr;
  QFileDialog dialog(nullptr);
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist; one file at a time.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString());
  dialog.setSizeGripEnabled((options_ & ofEnableSizing) != 0);
  HideTypeChoice(dialog);
  if (!file_name_.empty()) {
    dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(file_name_)));
  } else if (const std::optional<std::string> folder =
                 memory_.last_folder ? memory_.last_folder() : std::nullopt) {
    // The first dialog of a run opens where its owner says, while that
    // folder is still there.
    const QString name = QFile::decodeName(QByteArray::fromStdString(*folder));
    if (QFileInfo(name).isDir()) dialog.setDirectory(name);
  }
  // Run and placed as the program's boxes are; the tests' seam hears of the
  // dialog once it shows.
  const int result = RunBox(dialog, monitor_window_, [&dialog] {
    if (ShownSeam()) ShownSeam()(dialog);
  });
  if (result != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  file_name_ = QFile::encodeName(chosen.front()).toStdString();
  if (memory_.confirmed) memory_.confirmed(file_name_);
  return true;
}

}  // namespace reader::platform
