/*
 * Takes a line number counted from 1 and turns it into the list's selection, counted from 0. The
 * constructor fills the box from the list's current count and selection, and Ask runs it. The
 * confirming button leads to Go, which either selects the line and closes the box or shows the
 * valid range and leaves it open.
 */
#include "GoToLineBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstdint>
#include <string>

#include "Guard.h"
#include "ModalScope.h"
#include "Notes.h"
#include "ProgramText.h"
#include "TListBox.h"
#include "decimal.h"

namespace reader::tools {

using platform::Guarded;
using platform::ProgramBytes;
using platform::ProgramText;
using platform::RunBox;
using platform::TitleText;

namespace {

// The line number as ASCII digits: full-width digits (０-９, as a Chinese
// input method types them) are the same digits.
QString AsciiDigits(QString typed) {
  for (QChar& c : typed) {
    // For example U+FF15 lies 5 above U+FF10, so it becomes '0' + 5, an ASCII '5'; other
    // characters stay as they are.
    if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) c = QChar(u'0' + (c.unicode() - 0xFF10));
  }
  return typed;
}

GoToLineBox::Observer& ShownSeam() {
  static GoToLineBox::Observer observer;
  return observer;
}

}  // namespace

void GoToLineBox::SetShownObserver(Observer observer) { ShownSeam() = std::move(observer); }

GoToLineBox::GoToLineBox(TListBox& list) : QDialog(nullptr), list_(list) {
  setObjectName(QStringLiteral("GoToLineBox"));
  setWindowTitle(TitleText());
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  const LineList& items = list_.Items();
  auto* label = new QLabel(ProgramText("行号") + QStringLiteral(" (1 - ") +
                               QString::number(items.Count()) + QStringLiteral("):"),
                           this);
  label->setTextFormat(Qt::PlainText);
  number_ = new QLineEdit(this);
  number_->setObjectName(QStringLiteral("LineNumber"));
  // The pattern also matches an empty field, so the user can clear it before typing; Go is what
  // refuses an empty number.
  number_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9\uFF10-\uFF19]*")), number_));
  // The selected line's number to start with, or the first line's.
  number_->setText(
      QString::number(std::int64_t{items.ItemIndex() < 0 ? 0 : items.ItemIndex()} + 1));
  number_->selectAll();
  label->setBuddy(number_);

  ok_ = new QPushButton(ProgramText("确定"), this);
  ok_->setObjectName(QStringLiteral("Ok"));
  ok_->setDefault(true);
  auto* cancel = new QPushButton(ProgramText("取消"), this);
  cancel->setObjectName(QStringLiteral("Cancel"));

  auto* column = new QVBoxLayout(this);
  column->addWidget(label);
  column->addWidget(number_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  column->setSizeConstraint(QLayout::SetFixedSize);

  connect(ok_, &QPushButton::clicked, this, [this] { Guarded([&] { Go(); }); });
  connect(cancel, &QPushButton::clicked, this, &GoToLineBox::reject);
}

void GoToLineBox::Ask() {
  RunBox(*this, list_.window(), [this] {
    if (ShownSeam()) ShownSeam()(*this);
  });
}

void GoToLineBox::Go() {
  LineList& items = list_.Items();
  // The count is read again at each click, while the label keeps the one from when the box was
  // made.
  const std::int32_t count = items.Count();
  bool ok = false;
  // Empty text, or a number too large for 64 bits, clears ok and gets the same message as one out
  // of range.
  const qulonglong number = AsciiDigits(number_->text()).toULongLong(&ok);
  if (!ok || number < 1 || number > static_cast<qulonglong>(count)) {
    ShowNote(ProgramBytes("行号必须在 1 到 ") + DecimalText(count) + ProgramBytes(" 之间"));
    number_->setFocus();
    number_->selectAll();
    return;
  }
  // The number is now between 1 and count, so the cast loses nothing: 1 gives index 0, and count
  // gives the last line.
  items.SetItemIndex(static_cast<std::int32_t>(number - 1));
  accept();
}

}  // namespace reader::tools
