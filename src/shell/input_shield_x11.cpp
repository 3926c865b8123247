// The input shield on X11: an input-only window of the toolkit's own
// connection, a sibling just below the window it guards.
#include "shell/input_shield.h"

#include "shell/toolkit_x11.h"
#include "shell/window_shape.h"

#include <QRect>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace vm {

using toolkit_x11::connection;

InputShield::InputShield(QWindow& above) : above_(&above) {
    xcb_connection_t* c = connection();
    if (!c) return;
    const auto over = static_cast<xcb_window_t>(above.winId());
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, over), nullptr);
    if (!tree) return;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    window_ = xcb_generate_id(c);
    // Not the window manager's to place; the clicks it takes go no further,
    // not even to the root, where a window manager opens its menus.
    const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION};
    xcb_create_window(c, 0, window_, parent, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_DONT_PROPAGATE, values);
    follow();
    xcb_map_window(c, window_);
    xcb_flush(c);
}

InputShield::~InputShield() {
    xcb_connection_t* c = connection();
    if (!c || window_ == 0) return;
    xcb_destroy_window(c, window_);
    xcb_flush(c);
}

void InputShield::follow() {
    xcb_connection_t* c = connection();
    if (!c || window_ == 0) return;
    // The window's own rectangle in the server's pixels: the toolkit's
    // geometry is in its device-independent units, which a scale rounds.
    const std::optional<QRect> g = desktop_geometry(*above_);
    if (!g) return;
    const uint32_t values[] = {
        static_cast<uint32_t>(g->x()),
        static_cast<uint32_t>(g->y()),
        static_cast<uint32_t>(std::max(1, g->width())),
        static_cast<uint32_t>(std::max(1, g->height())),
        static_cast<uint32_t>(above_->winId()),
        XCB_STACK_MODE_BELOW,
    };
    xcb_configure_window(c, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(c);
}

}  // namespace vm
