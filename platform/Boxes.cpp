#include "Boxes.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "Codec.h"
#include "Guard.h"
#include "MessageBox.h"
#include "ModalScope.h"
#include "TOpenDialog.h"
#include "X11Window.h"

namespace reader::platform {
namespace {

// Moves the box when it is shown, by a guessed frame (the monitor window's),
// and again once the window manager has framed and mapped it. The frame the
// window manager gives may reach Qt after the first exposure (a loaded
// machine, a slow window manager), so for two seconds after that the place is
// checked again as the box moves or changes size; after that the place is the
// user's to change. UI thread only.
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
      Guarded([&] {
        Place(box_->frameGeometry().size());
        // What the window manager did with the requests is known to Qt
        // only later on a loaded machine: the place is checked again then.
        for (const int delay : kCheckDelays) {
          QTimer::singleShot(delay, this, [this] { Guarded([&] { Check(); }); });
        }
      });
    } else if (watched == box_ && framed_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      Guarded([&] { Check(); });
    }
    return false;
  }

 private:
  // For how long after the box was framed its place is checked again (a
  // user who moves it then is not fought with for long).
  static constexpr qint64 kCheckMilliseconds = 2000;
  static constexpr int kCheckDelays[] = {100, 300, 700, 1500};

  void Check() {
    if (since_framed_.elapsed() >= kCheckMilliseconds || !box_->isVisible()) return;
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

  // The rule's place for an outer size of `frame`, on the monitor window's
  // screen.
  QPoint Rule(const QSize& frame) const {
    QScreen* screen = monitor_window_ ? monitor_window_->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return box_->frameGeometry().topLeft();
    return TOpenDialog::Placement(screen->geometry(), frame);
  }

  // Moves the box to the rule's place for an outer size of `frame`. Before
  // the box is framed, a move may place its client where its frame should
  // go; once framed, the frame it got is checked against the rule.
  void Place(const QSize& frame) {
    const QPoint place = Rule(frame);
    if (framed_ && box_->frameGeometry().topLeft() == place) {
      if (asked_framed_) return;
      // The first request once framed is made even where Qt takes the box to
      // be there already: the move asked for before the window manager framed
      // the box may have put its client, not its frame, there. Qt makes no
      // request for a place it takes as the box's own, so the box is asked to
      // a pixel beside it first.
      box_->move(place + QPoint(0, 1));
    }
    if (framed_) asked_framed_ = true;
    box_->move(place);
  }

  QWidget* box_;
  QPointer<QWidget> monitor_window_;
  bool shown_ = false;
  bool framed_ = false;
  bool asked_framed_ = false;
  QElapsedTimer since_framed_;
};

// Where the program cannot place a box, it tells the compositor whose box it
// is: the box then stays over that window (a click on the window would
// otherwise raise it over the box that blocks it) and is placed as the
// compositor places a window's boxes.
void KeepOver(QWidget* box, QWidget* monitor_window) {
  if (monitor_window == nullptr) return;
  QWidget* owner = monitor_window->window();
  if (owner == nullptr || owner == box) return;
  box->createWinId();
  if (QWindow* window = box->windowHandle()) window->setTransientParent(owner->windowHandle());
}

}  // namespace

QString ProgramText(std::string_view utf8) { return codec::ToUnicode(codec::FromUtf8(utf8)); }

std::string ProgramBytes(std::string_view utf8) { return codec::FromUtf8(utf8); }

QString TitleText() { return QCoreApplication::applicationName(); }

void PlaceBox(QWidget* box, QWidget* monitor_window) {
  if (CanPlaceWindows()) {
    new BoxPlacer(box, monitor_window);
  } else {
    KeepOver(box, monitor_window);
  }
}

void RunBox(QDialog& box, QWidget* monitor_window, const std::function<void()>& shown) {
  ModalScope modal;
  box.setWindowModality(Qt::ApplicationModal);
  PlaceBox(&box, monitor_window);
  // The box is the timer's context: a box gone before it fires takes the
  // call with it.
  QTimer::singleShot(0, &box, shown);
  box.exec();
}

void ShowNote(const std::string& text) {
  ModalScope modal;
  ShowMessageBox(nullptr, text, codec::FromUnicode(TitleText()), kMbOk);
}

}  // namespace reader::platform
