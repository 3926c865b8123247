// Window shapes on X11: the toolkit sets a window's bounding shape from a
// region, but an empty region removes the shape (the whole window shows),
// so an empty shape is set here.
#include "shell/window_shape.h"

#include "shell/toolkit_x11.h"

#include <QRegion>
#include <QWindow>

#include <xcb/shape.h>

namespace vm {

using toolkit_x11::connection;

void set_window_shape(QWindow& window, const std::vector<QRect>& rects) {
    if (!rects.empty()) {
        QRegion region;
        for (const QRect& r : rects) region += r;
        window.setMask(region);
        return;
    }
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window.winId()), 0, 0, 0, nullptr);
    xcb_flush(c);
}

void clear_window_shape(QWindow& window) { window.setMask(QRegion()); }

}  // namespace vm
