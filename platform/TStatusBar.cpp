#include "TStatusBar.h"

#include <QApplication>
#include <QPainter>
#include <QSizeGrip>

#include "Codec.h"
#include "Guard.h"

namespace reader::platform {
namespace {

constexpr int kHeight = 25;
constexpr int kTextMargin = 4;

}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Not the window font: the font the desktop's theme gives status bars (the
  // application font where it names none).
  setFont(QApplication::font("QStatusBar"));
  setAccessibleName(QString());
}

QSize TStatusBar::sizeHint() const { return {QWidget::sizeHint().width(), kHeight}; }

void TStatusBar::SetSizeGrip(bool shown) {
  if (shown == SizeGrip()) return;
  if (shown) {
    grip_ = new QSizeGrip(this);
    PlaceGrip();
    grip_->show();
  } else {
    delete grip_;
    grip_ = nullptr;
  }
  update();
}

void TStatusBar::PlaceGrip() {
  if (grip_ == nullptr) return;
  const QSize size = grip_->sizeHint().boundedTo(this->size());
  grip_->setGeometry(width() - size.width(), height() - size.height(), size.width(), size.height());
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceGrip();
}

void TStatusBar::SetSimpleText(std::string_view text) {
  if (text == text_) return;
  text_.assign(text);
  shown_ = codec::ToUnicode(text_);
  ++changes_;
  // Announced to screen readers as a name change, once.
  setAccessibleName(shown_);
  update();
}

void TStatusBar::paintEvent(QPaintEvent*) {
  Guarded([&] {
    QPainter painter(this);
    const QPalette& colors = palette();
    painter.fillRect(rect(), colors.color(QPalette::Window));
    // A thin sunken edge along the top separates the line from the window.
    painter.setPen(colors.color(QPalette::Mid));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(colors.color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
    painter.setPen(colors.color(QPalette::ButtonText));
    // The field ends where a shown grip begins.
    const int grip = grip_ != nullptr && grip_->isVisible() ? grip_->width() : 0;
    const QRect field = rect().adjusted(kTextMargin, 2, -kTextMargin - grip, 0);
    painter.setClipRect(field);
    // Plain text on one line from the left edge; a longer text is cut at the
    // right edge.
    painter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown_);
  });
}

}  // namespace reader::platform
