// Where the program's boxes and its file dialog go on the screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace reader::platform {

// Where a box's outer top-left corner goes on `monitor` for a box of outer
// size `size`: centred horizontally, one third of the way down the height the
// box leaves free, with divisions truncating toward zero. The file dialog and
// every box of the program follow this rule.
QPoint BoxPlacement(const QRect& monitor, const QSize& size);

// Places `box` as the file dialog is placed: centred horizontally on the
// monitor of `monitor_window`, its top edge one third of the way down the
// height the box leaves free, by its outer (frame) size. Moves it without
// resizing it; once the window manager has framed it, the real frame decides.
// Where windows cannot be placed by the program (Wayland), the box is made a
// box of `monitor_window`'s window instead, which the compositor keeps over
// that window and places.
void PlaceBox(QWidget* box, QWidget* monitor_window);

// Whether Qt knows the frame the window manager gave a window whose client
// is at `client`: Qt's frame for it (`qt_frame`) starts above and left of
// the client. Before the window manager frames the window, Qt takes the
// client for the frame; on a loaded machine it may also learn the frame
// only well after the window is framed. And it may measure the frame while
// the window manager still holds the client at the frame's corner (between
// taking the window into its frame and moving it to its place there; seen
// with openbox on a loaded machine): Qt then keeps a frame of the right size
// that starts where the client does, and would ask for the client where the
// frame should go.
bool KnownFrame(const QRect& client, const QRect& qt_frame);

// The outer (frame) rectangle of a box whose client is at `client`, with
// Qt's frame for it `qt_frame`: that frame where Qt knows it; otherwise the
// client with the frame margins of the monitor window (its client
// `monitor_client` in its frame `monitor_frame`), which the same window
// manager framed, or Qt's frame where there is no such window (null
// rectangles).
QRect BoxFrame(const QRect& client, const QRect& qt_frame, const QRect& monitor_client,
               const QRect& monitor_frame);

}  // namespace reader::platform
