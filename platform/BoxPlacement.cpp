#include "BoxPlacement.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "Guard.h"
#include "X11Window.h"

namespace reader::platform {
namespace {

// Moves the box when it is shown, by a guessed frame (the monitor window's),
// and again once the window manager has framed and mapped it. The frame the
// window manager gives may reach Qt well after the first exposure (a loaded
// machine, a slow window manager): until Qt knows the frame (at most ten
// seconds), and for two seconds after, the place is checked again every few
// tenths of a second and as the box moves or changes size; after that the
// place is the user's to change. UI thread only.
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
        Place();
      });
    } else if (watched != box_ && event->type() == QEvent::Expose && !framed_ &&
               box_->windowHandle() != nullptr && box_->windowHandle()->isExposed()) {
      framed_ = true;
      since_framed_.start();
      Guarded([&] {
        Place();
        // What the window manager did with the requests is known to Qt
        // only later on a loaded machine: the place is checked again then.
        recheck_.setInterval(kRecheckMilliseconds);
        connect(&recheck_, &QTimer::timeout, this, [this] { Guarded([&] { Check(); }); });
        recheck_.start();
      });
    } else if (watched == box_ && framed_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      Guarded([&] { Check(); });
    }
    return false;
  }

 private:
  // For how long the place is checked again once Qt knows the box's frame
  // (a user who moves it then is not fought with for long), at most how long
  // it waits for that frame (a window manager may give none), and how often.
  static constexpr qint64 kCheckMilliseconds = 2000;
  static constexpr qint64 kFrameWaitMilliseconds = 10000;
  static constexpr int kRecheckMilliseconds = 200;

  void Check() {
    if (!frame_known_ && KnownFrame(box_->geometry(), box_->frameGeometry())) {
      frame_known_ = true;
      since_frame_known_.start();
    }
    const bool over = frame_known_ ? since_frame_known_.elapsed() >= kCheckMilliseconds
                                   : since_framed_.elapsed() >= kFrameWaitMilliseconds;
    if (over || !box_->isVisible()) {
      if (over) recheck_.stop();
      return;
    }
    Place();
  }

  // The rule's place for an outer size of `frame`, on the monitor window's
  // screen.
  QPoint Rule(const QSize& frame) const {
    QScreen* screen = monitor_window_ ? monitor_window_->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return box_->frameGeometry().topLeft();
    return BoxPlacement(screen->geometry(), frame);
  }

  // The box's outer (frame) rectangle, by the monitor window's frame until Qt
  // knows the box's own.
  QRect Frame() const {
    const bool monitor = monitor_window_ && monitor_window_->isVisible();
    return BoxFrame(box_->geometry(), box_->frameGeometry(),
                    monitor ? monitor_window_->geometry() : QRect(),
                    monitor ? monitor_window_->frameGeometry() : QRect());
  }

  // Moves the box to the rule's place for its frame: before the box is
  // framed, when a move may place its client where its frame should go; once
  // framed, checked against the rule.
  void Place() {
    const QRect frame = Frame();
    const QPoint place = Rule(frame.size());
    // Qt places the box by its own idea of the frame: where that lacks the
    // frame taken here, the request is offset by the difference.
    const QPoint offset = framed_ ? frame.topLeft() - box_->frameGeometry().topLeft() : QPoint();
    if (framed_ && frame.topLeft() == place) {
      if (asked_framed_) return;
      // The first request once framed is made even where Qt takes the box to
      // be there already: the move asked for before the window manager framed
      // the box may have put its client, not its frame, there. Qt makes no
      // request for a place it takes as the box's own, so the box is asked to
      // a pixel beside it first.
      box_->move(place - offset + QPoint(0, 1));
    }
    if (framed_) asked_framed_ = true;
    box_->move(place - offset);
  }

  QWidget* box_;
  QPointer<QWidget> monitor_window_;
  bool shown_ = false;
  bool framed_ = false;
  bool asked_framed_ = false;
  bool frame_known_ = false;
  QElapsedTimer since_framed_;
  QElapsedTimer since_frame_known_;
  QTimer recheck_;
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

bool KnownFrame(const QRect& client, const QRect& qt_frame) {
  return qt_frame.topLeft() != client.topLeft();
}

QRect BoxFrame(const QRect& client, const QRect& qt_frame, const QRect& monitor_client,
               const QRect& monitor_frame) {
  if (KnownFrame(client, qt_frame) || monitor_client.isNull() || monitor_frame.isNull()) {
    return qt_frame;
  }
  const QMargins margins(monitor_client.left() - monitor_frame.left(),
                         monitor_client.top() - monitor_frame.top(),
                         monitor_frame.right() - monitor_client.right(),
                         monitor_frame.bottom() - monitor_client.bottom());
  return client.marginsAdded(margins);
}

QPoint BoxPlacement(const QRect& monitor, const QSize& size) {
  // C++ integer division truncates toward zero, as the rule asks.
  const int x = monitor.left() + (monitor.width() - size.width()) / 2;
  const int y = monitor.top() + (monitor.height() - size.height()) / 3;
  return {x, y};
}

void PlaceBox(QWidget* box, QWidget* monitor_window) {
  if (CanPlaceWindows()) {
    new BoxPlacer(box, monitor_window);
  } else {
    KeepOver(box, monitor_window);
  }
}

}  // namespace reader::platform
