// The one place where the shell speaks to the X server itself: the toolkit
// never sets an empty window title, and the main window must have one; and
// it aborts the process when the display cannot be reached.
#include "shell/shell_window.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstring>

namespace vm {
namespace {

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

void set_native_window_title(QWidget& window, const std::string& title) {
    if (!title.empty()) return;  // the toolkit sets non-empty titles as they are
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t net_wm_name = intern(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = intern(connection, "UTF8_STRING");
    if (net_wm_name != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, net_wm_name, utf8, 8, 0, "");
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(connection);
}

XDisplayProbe::XDisplayProbe(const char* display) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (connection && xcb_connection_has_error(connection) == 0) {
        connection_ = connection;
    } else if (connection) {
        xcb_disconnect(connection);
    }
}

XDisplayProbe::~XDisplayProbe() {
    if (connection_) xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
}

}  // namespace vm
