#pragma once

// The toolkit's own X connection, through xcb alone: Xlib requests on it
// would take its socket from under the toolkit's threads.

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace vm::toolkit_x11 {

inline QNativeInterface::QX11Application* x11() {
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

inline xcb_connection_t* connection() {
    auto* x = x11();
    return x ? x->connection() : nullptr;
}

// The screen the toolkit's windows open on (the display name's).
inline int screen_number() {
    const char* name = std::getenv("DISPLAY");
    char* host = nullptr;
    int display = 0, screen = 0;
    const bool parsed = name && xcb_parse_display(name, &host, &display, &screen);
    std::free(host);
    return parsed ? screen : 0;
}

inline xcb_window_t root_of_screen(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == number) return it.data->root;
    }
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

}  // namespace vm::toolkit_x11
