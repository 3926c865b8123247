#pragma once

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vm {

// A window as the core asks the shell for one: a label unique among the open
// windows and a page route of the program's own pages.
struct WindowSpec {
    std::string label;
    std::string route = "/";  // "/hud/", "/betSize/", ...
    double width = 800;       // inner size, logical pixels
    double height = 600;
    std::optional<double> x;  // the system places the window when unset
    std::optional<double> y;
    std::string title;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool resizable = true;
    bool skip_taskbar = false;
    bool shadow = true;
    bool focusable = true;  // false: never becomes the active window
    bool visible = true;
    bool click_through = false;
    // Where nothing blends a translucent window with what lies below it (no
    // compositing manager), the window is only what its page says it draws,
    // and nothing of it until the page has said; in that state, while it
    // takes the mouse, no click between its parts reaches the windows below.
    bool drawn_only = false;
    bool devtools = false;  // F12 opens the web view's developer tools
};

// A small window laid over a poker table: transparent, undecorated, above
// everything, never taking focus or a taskbar entry.
inline WindowSpec overlay_window(const std::string& label, const std::string& route, double x, double y,
                                 double width, double height) {
    WindowSpec w;
    w.label = label;
    w.route = route;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.decorations = false;
    w.transparent = true;
    w.always_on_top = true;
    w.resizable = false;
    w.skip_taskbar = true;
    w.shadow = false;
    w.focusable = false;
    return w;
}

// The shell's windows. Creating runs on the main thread; moving, resizing and
// click-through are carried out at once on the main thread and queued to the
// event loop from any other; destroying is always queued, so a label becomes
// free only after the current main-thread task. A destroy asked on the main
// thread is bound to the window that has the label at that moment.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual Result<void> create_window(const WindowSpec& spec) = 0;
    virtual Result<void> set_position(std::string_view label, double x, double y) = 0;
    virtual Result<void> set_size(std::string_view label, double width, double height) = 0;
    virtual Result<void> set_click_through(std::string_view label, bool click_through) = 0;
    virtual void destroy_window(std::string_view label) = 0;
    virtual bool has_window(std::string_view label) = 0;
    // Main thread only: the window goes at once and its label is free when
    // this returns, so a window can be made again under a label whose
    // queued destroy has not run yet. A destroy queued before for that
    // label leaves the new window alone.
    virtual void remove_window_now(std::string_view label) { destroy_window(label); }
    // Puts the window above the others again (a window that stays on top is
    // not kept there without a window manager); queued like a move.
    virtual void raise_window(std::string_view) {}
};

}  // namespace vm
