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
        return Ok{};
    }

    Result<void> bring_to_front(uint32_t window_id) override {
        Display* dpy = conn_.get();
        Window w = window_id;
        ErrorTrap trap(dpy);
        if (wm_supports(dpy, atom(dpy, "_NET_ACTIVE_WINDOW"))) {
            send_active(w);
            XRaiseWindow(dpy, w);
        } else {
            // No window manager: nobody but us hands out the focus.
            XRaiseWindow(dpy, w);
            XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        }
        if (auto e = trap.check()) return Result<void>::failure(*e);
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
