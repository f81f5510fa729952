// Window-manager properties that Qt does not set on X11. Each call does
// nothing on another windowing system (Wayland, offscreen).
#pragma once

#include <QString>

class QWidget;

namespace reader::platform {

// Sets the window's icon name (_NET_WM_ICON_NAME and WM_ICON_NAME), the label
// panels and icon boxes show for it. Creates the native window if needed.
void SetX11IconName(QWidget* window, const QString& name);

// Sends the X server every request the program has made so far, so that a
// window just hidden leaves the screen now rather than when Qt next talks to
// the server.
void FlushX11Requests();

// Whether the program may place its own windows. Under Wayland the compositor
// alone places them and a move asked for does nothing; a box must then be
// told whose box it is, or a click on the window it blocks takes the
// keyboard from it.
bool CanPlaceWindows();

}  // namespace reader::platform
