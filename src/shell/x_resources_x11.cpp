#include "shell/x_resources.h"

#include "shell/toolkit_x11.h"

#include <cstdlib>
#include <cstring>

namespace vm {

std::string x_resource_database() {
    xcb_connection_t* c = toolkit_x11::connection();
    if (!c) return {};
    const xcb_window_t root = toolkit_x11::root_of_screen(c, 0);
    // A database of a megabyte is far beyond any desktop's.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 18), nullptr);
    if (!reply) return {};
    std::string text;
    if (reply->format == 8) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return text;
}

}  // namespace vm
