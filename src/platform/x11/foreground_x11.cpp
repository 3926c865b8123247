#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace vm::platform::x11 {
namespace {

class X11Foreground final : public WindowForeground {
public:
    explicit X11Foreground(Connection c) : conn_(std::move(c)) {}

    Result<void> restore(uint32_t window_id) override {
        Display* dpy = conn_.get();
        Window w = window_id;
        ErrorTrap trap(dpy);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, w, &attrs) || trap.check()) return Result<void>::failure("BadWindow");
        if (!is_iconic(dpy, w) && attrs.map_state == IsViewable) return Ok{};
        if (wm_supports(dpy, atom(dpy, "_NET_ACTIVE_WINDOW"))) send_active(w);
        XMapRaised(dpy, w);
        if (auto e = trap.check()) return Result<void>::failure(*e);
        wait_viewable(w);
        wait_settled(w);
        return Ok{};
    }

    Result<void> bring_to_front(uint32_t window_id) override {
        Display* dpy = conn_.get();
        Window w = window_id;
        ErrorTrap trap(dpy);
        if (wm_supports(dpy, atom(dpy, "_NET_ACTIVE_WINDOW"))) {
            send_active(w);
            XRaiseWindow(dpy, w);
            if (auto e = trap.check()) return Result<void>::failure(*e);
            // The window manager hands the focus over on its own time; keys
            // sent before that would land in the window that had it.
            if (wait_focused(w)) return Ok{};
        }
        // No window manager, or one that did not act: nobody else hands out
        // the focus.
        XRaiseWindow(dpy, w);
        XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        if (auto e = trap.check()) return Result<void>::failure(*e);
        if (!has_focus(w)) return Result<void>::failure("the window did not get the keyboard focus");
        return Ok{};
    }

private:
    void send_active(Window w) {
        Display* dpy = conn_.get();
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = atom(dpy, "_NET_ACTIVE_WINDOW");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // from a pager-like tool: honoured without a user timestamp
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, conn_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }

    // Window managers animate a window back from its icon: the click must
    // wait until the window stands still where it ends up.
    void wait_settled(Window w) {
        Display* dpy = conn_.get();
        int last_x = 0, last_y = 0, last_w = 0, last_h = 0, still = 0;
        for (int i = 0; i < 100 && still < 3; ++i) {
            XWindowAttributes attrs{};
            int x = 0, y = 0;
            Window child = 0;
            if (!XGetWindowAttributes(dpy, w, &attrs) ||
                !XTranslateCoordinates(dpy, w, conn_.root(), 0, 0, &x, &y, &child))
                return;
            const bool same = i > 0 && x == last_x && y == last_y && attrs.width == last_w && attrs.height == last_h;
            still = same ? still + 1 : 0;
            last_x = x;
            last_y = y;
            last_w = attrs.width;
            last_h = attrs.height;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool has_focus(Window w) {
        Display* dpy = conn_.get();
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        // The focus may sit on a child of the window.
        for (int depth = 0; focus && focus != PointerRoot && depth < 16; ++depth) {
            if (focus == w) return true;
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, focus, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            if (parent == root) return false;
            focus = parent;
        }
        return false;
    }

    bool wait_focused(Window w) {
        for (int i = 0; i < 60; ++i) {
            if (has_focus(w)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // A window manager maps a restored window on its own time; the click that
    // follows must not land before the window is back.
    void wait_viewable(Window w) {
        Display* dpy = conn_.get();
        for (int i = 0; i < 50; ++i) {
            XWindowAttributes attrs{};
            if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state == IsViewable) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    Connection conn_;
};

}  // namespace

Result<std::unique_ptr<WindowForeground>> make_window_foreground() {
    auto c = Connection::open();
    if (!c) return Result<std::unique_ptr<WindowForeground>>::failure(c.error());
    return std::unique_ptr<WindowForeground>(std::make_unique<X11Foreground>(std::move(*c)));
}

}  // namespace vm::platform::x11
