/*
 * Sends requests to the X server over the connection Qt already has open, so they keep their order
 * with Qt's own; a build without xcb compiles both request functions to nothing.
 */
#include "X11Window.h"

#include <QGuiApplication>
#include <QWidget>

#if READER_HAVE_XCB
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace reader::platform {

bool CanPlaceWindows() {
  // A prefix test, so that a variant such as wayland-egl counts too.
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

#if READER_HAVE_XCB
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 asks the server to create the atom if it does not exist yet; the reply is waited for,
  // and is malloc memory that the caller must free.
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace
#endif

void SetX11IconName(QWidget* window, const QString& name) {
#if READER_HAVE_XCB
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window->winId());
  const QByteArray utf8 = name.toUtf8();
  const xcb_atom_t utf8_string = Atom(connection, "UTF8_STRING");
  const xcb_atom_t net_icon_name = Atom(connection, "_NET_WM_ICON_NAME");
  if (utf8_string == XCB_ATOM_NONE || net_icon_name == XCB_ATOM_NONE) return;
  const auto length = static_cast<std::uint32_t>(utf8.size());
  // Format 8 means that the length counts bytes, not characters: an é adds 2.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, net_icon_name, utf8_string, 8, length,
                      utf8.constData());
  // The older property, for window managers that read only that one.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_ICON_NAME, utf8_string, 8,
                      length, utf8.constData());
  // xcb only buffers requests; without the flush the name could wait until something else is sent.
  xcb_flush(connection);
#else
  (void)window;
  (void)name;
#endif
}

void FlushX11Requests() {
#if READER_HAVE_XCB
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 != nullptr && x11->connection() != nullptr) xcb_flush(x11->connection());
#endif
}

}  // namespace reader::platform
