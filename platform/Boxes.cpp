#include "Boxes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "Codec.h"
#include "Guard.h"
#include "MessageBox.h"
#include "ModalScope.h"
#include "TOpenDialog.h"

namespace reader::platform {
namespace {

// Moves the box when it is shown, by a guessed frame (the monitor window's),
// and again once the window manager has framed and mapped it, if the real
// frame differs. The frame the window manager gives may reach Qt after the
// first exposure (a loaded machine, a slow window manager), so the place is
// checked again as the box's frame moves or changes size, a few times and
// within two seconds at most: after that the place is the user's to change.
// UI thread only.
class BoxPlacer : public QObject {
 public:
  BoxPlacer(QWidget* box, QWidget* monitor_window)
      : QObject(box), box_(box), monitor_window_(monitor_window) {
    box->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && event->type() == QEvent::Show && !shown_) {
      shown_ = true;
      Guarded([&] {
        if (QWindow* window = box_->windowHandle()) window->installEventFilter(this);
        Place(GuessedFrame());
      });
    } else if (watched != box_ && event->type() == QEvent::Expose && !framed_ &&
               box_->windowHandle() != nullptr && box_->windowHandle()->isExposed()) {
      framed_ = true;
      since_framed_.start();
      Guarded([&] { Check(); });
    } else if (watched == box_ && framed_ && checks_ < kChecks &&
               since_framed_.elapsed() < kCheckMilliseconds &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      Guarded([&] { Check(); });
    }
    return false;
  }

 private:
  // How often, and for how long after it was framed, the box's place is
  // checked again (a user who moves it then is not fought with for long).
  static constexpr int kChecks = 4;
  static constexpr qint64 kCheckMilliseconds = 2000;

  void Check() {
    ++checks_;
    Place(box_->frameGeometry().size());
  }

  QSize GuessedFrame() const {
    QSize size = box_->frameGeometry().size();
    if (size == box_->size() && monitor_window_ && monitor_window_->isVisible()) {
      const QRect outer = monitor_window_->frameGeometry();
      const QRect inner = monitor_window_->geometry();
      size += QSize(outer.width() - inner.width(), outer.height() - inner.height());
    }
    return size;
  }

  // Moves the box to the rule's place for an outer size of `frame`. Before
  // the box is framed, a move may place its client where its frame should
  // go; once framed, the frame it got is checked against the rule.
  void Place(const QSize& frame) {
    QScreen* screen = monitor_window_ ? monitor_window_->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QPoint place = TOpenDialog::Placement(screen->geometry(), frame);
    if (framed_ && box_->frameGeometry().topLeft() == place) return;
    box_->move(place);
  }

  QWidget* box_;
  QPointer<QWidget> monitor_window_;
  bool shown_ = false;
  bool framed_ = false;
  int checks_ = 0;
  QElapsedTimer since_framed_;
};

}  // namespace

QString ProgramText(std::string_view utf8) { return codec::ToUnicode(codec::FromUtf8(utf8)); }

std::string ProgramBytes(std::string_view utf8) { return codec::FromUtf8(utf8); }

QString TitleText() { return QCoreApplication::applicationName(); }

void PlaceBox(QWidget* box, QWidget* monitor_window) { new BoxPlacer(box, monitor_window); }

void ShowNote(const std::string& text) {
  ModalScope modal;
  ShowMessageBox(nullptr, text, codec::FromUnicode(TitleText()), kMbOk);
}

}  // namespace reader::platform
