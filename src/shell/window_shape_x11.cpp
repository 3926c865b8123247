// Window shapes on X11, set on the toolkit's connection in the server's own
// pixels: the toolkit would scale a region by its device pixel ratio, and an
// empty region there removes the shape (the whole window shows).
#include "shell/window_shape.h"

#include "shell/toolkit_x11.h"

#include <QWindow>

#include <xcb/shape.h>

#include <cstdlib>

namespace vm {

using toolkit_x11::connection;

std::optional<QRect> desktop_geometry(const QWindow& window) {
    xcb_connection_t* c = connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (!c || id == 0) return std::nullopt;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!g) return std::nullopt;
    const QRect r(g->x, g->y, g->width, g->height);
    std::free(g);
    return r;
}

void set_window_shape(QWindow& window, const std::vector<QRect>& rects) {
    xcb_connection_t* c = connection();
    if (!c) return;
    std::vector<xcb_rectangle_t> list;
    list.reserve(rects.size());
    for (const QRect& r : rects) {
        if (r.isEmpty()) continue;
        list.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                        static_cast<uint16_t>(r.height())});
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window.winId()), 0, 0, static_cast<uint32_t>(list.size()),
                         list.data());
    xcb_flush(c);
}

void clear_window_shape(QWindow& window) {
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, static_cast<xcb_window_t>(window.winId()), 0, 0,
                   XCB_NONE);
    xcb_flush(c);
}

}  // namespace vm
