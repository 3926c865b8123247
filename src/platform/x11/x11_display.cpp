#include "platform/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <mutex>

namespace vm::platform::x11 {
namespace {

thread_local std::optional<std::string> t_last_error;

int record_error(Display* dpy, XErrorEvent* ev) {
    if (!t_last_error) {
        char text[256] = {};
        XGetErrorText(dpy, ev->error_code, text, sizeof text);
        t_last_error = std::string(text) + " (request " + std::to_string(ev->request_code) + ")";
    }
    return 0;
}

void init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(record_error);
    });
}

}  // namespace

Result<Connection> Connection::open() {
    init_once();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        const char* name = std::getenv("DISPLAY");
        return Result<Connection>::failure(std::string("Cannot open display ") + (name ? name : "(DISPLAY not set)"));
    }
    return Connection(d);
}

Connection::~Connection() {
    if (dpy_) XCloseDisplay(dpy_);
}

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    t_last_error.reset();
}

std::optional<std::string> ErrorTrap::check() {
    XSync(dpy_, False);
    auto e = std::move(t_last_error);
    t_last_error.reset();
    return e;
}

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

std::optional<std::vector<unsigned long>> get_cardinals(Display* dpy, Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        actual != type || format != 32) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::vector<unsigned long> out(count);
    auto* items = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) out[i] = items[i];
    XFree(data);
    return out;
}

std::optional<std::string> get_text_property(Display* dpy, Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        actual != type || format != 8) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::string out(reinterpret_cast<char*>(data), count);
    XFree(data);
    return out;
}

bool wm_supports(Display* dpy, Atom hint) {
    auto supported = get_cardinals(dpy, DefaultRootWindow(dpy), atom(dpy, "_NET_SUPPORTED"), XA_ATOM);
    if (!supported) return false;
    for (auto a : *supported)
        if (a == hint) return true;
    return false;
}

bool is_iconic(Display* dpy, Window w) {
    Atom wm_state = atom(dpy, "WM_STATE");
    auto state = get_cardinals(dpy, w, wm_state, wm_state);
    if (state && !state->empty() && (*state)[0] == IconicState) return true;
    auto net = get_cardinals(dpy, w, atom(dpy, "_NET_WM_STATE"), XA_ATOM);
    if (net) {
        Atom hidden = atom(dpy, "_NET_WM_STATE_HIDDEN");
        for (auto a : *net)
            if (a == hidden) return true;
    }
    return false;
}

}  // namespace vm::platform::x11
