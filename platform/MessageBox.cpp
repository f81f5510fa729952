#include "MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "Codec.h"
#include "ModalScope.h"
#include "ProgramText.h"
#include "X11Window.h"

namespace reader::platform {
namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

TextBoxHook& TextHook() {
  static TextBoxHook hook;
  return hook;
}

std::function<void(QDialog&)>& TextShownSeam() {
  static std::function<void(QDialog&)> observer;
  return observer;
}

// The text as it is shown: control characters, which would show as nothing
// or cut the text, as their pictures (U+2400 to U+241F, U+2421 for DEL); a
// line end stays a line end.
QString Visible(const QString& text) {
  QString shown = text;
  for (QChar& c : shown) {
    const char16_t u = c.unicode();
    if (u == u'\n') continue;
    if (u < 0x20) c = QChar(static_cast<char16_t>(0x2400 + u));
    if (u == 0x7F) c = QChar(static_cast<char16_t>(0x2421));
  }
  return shown;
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

void SetTextBoxHook(TextBoxHook hook) { TextHook() = std::move(hook); }

void SetTextBoxShownObserver(std::function<void(QDialog&)> observer) {
  TextShownSeam() = std::move(observer);
}

QStringList BoxLines(const QString& text, const QFont& font, int width, int max_lines) {
  QStringList lines;
  const QFontMetrics metrics(font);
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
      piece.setLineWidth(width);
      lines.append(paragraph.mid(piece.textStart(), piece.textLength()));
    }
    layout.endLayout();
    if (paragraph.isEmpty()) lines.append(QString());
  }
  if (max_lines >= 1 && lines.size() > max_lines) {
    lines.resize(max_lines);
    // The last line shown makes room for the "…" that says the text goes on.
    QString& last = lines.back();
    const QString more(QChar(0x2026));
    while (!last.isEmpty() && metrics.horizontalAdvance(last + more) > width) {
      last.chop(last.size() >= 2 && last.at(last.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    last += more;
  }
  return lines;
}

int ShowTextBox(const QString& text, const QString& caption, unsigned flags) {
  const bool question = (flags & 0xF) == kMbYesNo;
  if (TextHook()) return TextHook()(text, caption, flags);
  if (Hook()) return Hook()(codec::FromUnicode(text), codec::FromUnicode(caption), flags);

  // The box belongs to the innermost box of the program that is open, else to
  // the active window. Under Wayland the active window may still be none just
  // after a box closed (the compositor gives the keyboard back later), and a
  // box of no window is a window of its own there, which a click on the main
  // window then leaves without the keyboard.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = QApplication::activeWindow();
  QDialog box(CanPlaceWindows() ? nullptr : owner);
  box.setObjectName(QStringLiteral("TextBox"));
  box.setWindowTitle(caption);
  box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* label = new QLabel(&box);
  label->setObjectName(QStringLiteral("Text"));
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The box grows with its text up to most of the screen; the text is broken
  // into lines that fit that width, and there are no more of them than the
  // screen's height holds.
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  const QFontMetrics metrics(label->font());
  const int width = std::max(room.width() * 3 / 4, metrics.averageCharWidth() * 8);
  const int max_lines = std::max(1, room.height() * 2 / 3 / std::max(metrics.lineSpacing(), 1));
  label->setText(BoxLines(Visible(text), label->font(), width, max_lines).join(QLatin1Char('\n')));

  auto* buttons = new QDialogButtonBox(&box);
  if (question) {
    QPushButton* yes = buttons->addButton(ProgramText("是"), QDialogButtonBox::YesRole);
    yes->setObjectName(QStringLiteral("Yes"));
    yes->setDefault(true);
    buttons->addButton(ProgramText("否"), QDialogButtonBox::NoRole)
        ->setObjectName(QStringLiteral("No"));
  } else {
    QPushButton* ok = buttons->addButton(ProgramText("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("Ok"));
    ok->setDefault(true);
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  auto* column = new QVBoxLayout(&box);
  column->addWidget(label);
  column->addWidget(buttons);
  column->setSizeConstraint(QLayout::SetFixedSize);

  RunBox(box, owner, [&box] {
    if (TextShownSeam()) TextShownSeam()(box);
  });
  if (question) return box.result() == QDialog::Accepted ? kIdYes : kIdNo;
  return kIdOk;
}

}  // namespace reader::platform
