#include "platform/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace vm::platform::x11 {
namespace {

thread_local std::optional<std::string> t_last_error;

int record_error(Display* dpy, XErrorEvent* ev) {
    if (!t_last_error) {
        char text[256] = {};
        XGetErrorText(dpy, ev->error_code, text, sizeof text);
        // An extension's error that Xlib has no name for comes as its number.
        std::string name = text;
        if (name.empty() || name.find_first_not_of("0123456789") == std::string::npos)
            name = "X error " + std::to_string(ev->error_code);
        t_last_error = name + " (request " + std::to_string(ev->request_code) + ")";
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

// Marked so by the server; named so by every server that does not mark them.
XTestDevices xtest_devices(Display* dpy) {
    XTestDevices out;
    ErrorTrap trap(dpy);
    int pointer = 0;
    if (!XIGetClientPointer(dpy, None, &pointer)) return out;
    int count = 0;
    XIDeviceInfo* all = XIQueryDevice(dpy, XIAllDevices, &count);
    if (!all) return out;
    int keyboard = -1;
    for (int i = 0; i < count; ++i)
        if (all[i].deviceid == pointer) keyboard = all[i].attachment;
    const Atom mark = XInternAtom(dpy, "XTEST Device", True);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& info = all[i];
        const bool is_pointer = info.use == XISlavePointer && info.attachment == pointer;
        const bool is_keyboard = info.use == XISlaveKeyboard && info.attachment == keyboard;
        if (!is_pointer && !is_keyboard) continue;
        bool xtest = false;
        if (mark != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XIGetProperty(dpy, info.deviceid, mark, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                              &data) == Success &&
                data) {
                xtest = items > 0 && format == 8 && data[0] != 0;
                XFree(data);
            }
        }
        if (!xtest) {
            const std::string name = info.name ? info.name : "";
            xtest = name.find(is_pointer ? " XTEST pointer" : " XTEST keyboard") != std::string::npos;
        }
        if (xtest) (is_pointer ? out.pointer : out.keyboard) = info.deviceid;
    }
    XIFreeDeviceInfo(all);
    (void)trap.check();
    return out;
}

namespace {

// A window property of the given type and format, handed to `take` while
// Xlib still holds it; nullopt when the window has none of that kind.
template <class T, class Take>
std::optional<T> read_property(Display* dpy, Window w, Atom property, Atom type, int wanted_format, Take take) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        actual != type || format != wanted_format) {
        if (data) XFree(data);
        return std::nullopt;
    }
    T out = take(data, count);
    XFree(data);
    return out;
}

}  // namespace

std::optional<std::vector<unsigned long>> get_cardinals(Display* dpy, Window w, Atom property, Atom type) {
    // Format-32 items arrive as longs, whatever their width on the wire.
    return read_property<std::vector<unsigned long>>(dpy, w, property, type, 32, [](unsigned char* data, unsigned long n) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        return std::vector<unsigned long>(items, items + n);
    });
}

std::optional<std::string> get_text_property(Display* dpy, Window w, Atom property, Atom type) {
    return read_property<std::string>(dpy, w, property, type, 8, [](unsigned char* data, unsigned long n) {
        return std::string(reinterpret_cast<char*>(data), n);
    });
}

namespace {

// The window by which a running window manager names itself; nothing when
// none runs.
std::optional<Window> window_manager_check(Display* dpy) {
    const Atom check = atom(dpy, "_NET_SUPPORTING_WM_CHECK");
    const auto named = get_cardinals(dpy, DefaultRootWindow(dpy), check, XA_WINDOW);
    if (!named || named->empty() || (*named)[0] == None) return std::nullopt;
    const Window own = (*named)[0];
    // A window gone with its manager fails the read with BadWindow (a reply,
    // so handled before the read returns): here the error only means "no
    // manager" and must not reach the caller's trap.
    const bool had_error = t_last_error.has_value();
    const auto back = get_cardinals(dpy, own, check, XA_WINDOW);
    if (!had_error) t_last_error.reset();
    if (!back || back->empty() || (*back)[0] != own) return std::nullopt;
    return own;
}

}  // namespace

bool window_manager_running(Display* dpy) { return window_manager_check(dpy).has_value(); }

std::optional<std::string> window_manager_name(Display* dpy) {
    const auto own = window_manager_check(dpy);
    if (!own) return std::nullopt;
    // Gone since the check: as above, the error means only that.
    const bool had_error = t_last_error.has_value();
    auto name = get_text_property(dpy, *own, atom(dpy, "_NET_WM_NAME"), atom(dpy, "UTF8_STRING"));
    if (!had_error) t_last_error.reset();
    return name.value_or(std::string());
}

bool wm_supports(Display* dpy, Atom hint) {
    if (!window_manager_running(dpy)) return false;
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

namespace {

struct Generations {
    std::mutex mutex;
    Display* dpy = nullptr;  // kept for the process's life
    bool failed = false;
    int watchers = 0;
    uint64_t next = 1;
    std::unordered_map<Window, uint64_t> of;

    void open() {
        if (dpy || failed) return;
        init_once();
        dpy = XOpenDisplay(nullptr);
        failed = !dpy;
    }

    // Takes in every creation and destruction the server has reported.
    void catch_up() {
        if (!dpy || watchers == 0) return;
        XSync(dpy, False);
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == CreateNotify) of[ev.xcreatewindow.window] = next++;
            // A window destroyed while still a child of the root; one in a
            // manager's frame keeps its entry until a creation replaces it.
            else if (ev.type == DestroyNotify) of.erase(ev.xdestroywindow.window);
        }
    }

    void listen(bool on) {
        if (!dpy) return;
        XSelectInput(dpy, DefaultRootWindow(dpy), on ? SubstructureNotifyMask : NoEventMask);
        // Going deaf: what was heard up to here still counts.
        if (on) {
            XSync(dpy, False);
        } else {
            catch_up();
        }
    }
};

Generations& generations() {
    static Generations g;
    return g;
}

}  // namespace

GenerationWatch::GenerationWatch() {
    Generations& g = generations();
    std::lock_guard lock(g.mutex);
    if (g.watchers++ > 0) return;
    g.open();
    g.listen(true);
}

GenerationWatch::~GenerationWatch() {
    Generations& g = generations();
    std::lock_guard lock(g.mutex);
    if (g.watchers > 1) {
        --g.watchers;
        return;
    }
    g.listen(false);
    g.watchers = 0;
}

std::vector<uint64_t> window_generations(const std::vector<Window>& windows) {
    Generations& g = generations();
    std::lock_guard lock(g.mutex);
    g.open();
    g.catch_up();
    std::vector<uint64_t> out;
    out.reserve(windows.size());
    for (Window w : windows) {
        if (!g.dpy) {
            out.push_back(0);
            continue;
        }
        auto [it, fresh] = g.of.try_emplace(w, 0);
        if (fresh) it->second = g.next++;
        out.push_back(it->second);
    }
    return out;
}

Window top_level_of(Display* dpy, Window w) {
    for (int depth = 0; w && depth < 64; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return 0;
}

}  // namespace vm::platform::x11
