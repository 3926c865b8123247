#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace vm::platform::x11 {
namespace {

std::string window_title(Display* dpy, Window w) {
    if (auto t = get_text_property(dpy, w, atom(dpy, "_NET_WM_NAME"), atom(dpy, "UTF8_STRING"))) return *t;
    char* name = nullptr;
    std::string out;
    if (XFetchName(dpy, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

bool is_maximised(Display* dpy, Window w) {
    auto net = get_cardinals(dpy, w, atom(dpy, "_NET_WM_STATE"), XA_ATOM);
    if (!net) return false;
    Atom vert = atom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT"), horz = atom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ");
    bool v = false, h = false;
    for (auto a : *net) {
        v = v || a == vert;
        h = h || a == horz;
    }
    return v && h;
}

constexpr int32_t kMinimisedPosition = -32000;

class X11WindowList final : public WindowList {
public:
    explicit X11WindowList(Connection c) : conn_(std::move(c)) {}

    Result<std::vector<WindowInfo>> list_windows() override {
        Display* dpy = conn_.get();
        std::vector<Window> candidates;
        // A running window manager keeps the list of its clients; without
        // one the root's children are the top-level windows.
        const auto stacking = client_list();
        const bool managed = stacking.has_value();
        if (managed) {
            candidates.assign(stacking->rbegin(), stacking->rend());
        } else {
            Window root_ret = 0, parent_ret = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, conn_.root(), &root_ret, &parent_ret, &children, &count))
                return Result<std::vector<WindowInfo>>::failure("Cannot list the windows of the display");
            for (unsigned i = count; i-- > 0;) candidates.push_back(children[i]);
            if (children) XFree(children);
        }

        std::vector<WindowInfo> out;
        for (Window w : candidates)
            if (auto info = describe(w, managed)) out.push_back(std::move(*info));
        std::vector<Window> ids;
        for (const auto& info : out) ids.push_back(info.id);
        const std::vector<uint64_t> generations = window_generations(ids);
        for (size_t i = 0; i < out.size(); ++i) out[i].generation = generations[i];
        return out;
    }

    // The same rules as the whole list, for one window: a client of the
    // window manager, else a child of the root.
    Result<std::optional<WindowInfo>> find_window(uint32_t id) override {
        Display* dpy = conn_.get();
        const Window w = id;
        const auto stacking = client_list();
        const bool managed = stacking.has_value();
        if (managed) {
            if (std::find(stacking->begin(), stacking->end(), w) == stacking->end()) return std::optional<WindowInfo>();
        } else {
            ErrorTrap trap(dpy);
            Window root_ret = 0, parent_ret = 0;
            Window* children = nullptr;
            unsigned count = 0;
            const bool listed = XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &count);
            if (children) XFree(children);
            if (trap.check() || !listed || parent_ret != conn_.root()) return std::optional<WindowInfo>();
        }
        auto info = describe(w, managed);
        if (info) info->generation = window_generations({w})[0];
        return info;
    }

private:
    // The running window manager's list of its clients, bottom to top;
    // nothing without a manager, or when the one that wrote the list is gone
    // (asked anew at each call, so a manager that starts or ends is
    // followed at the next look).
    std::optional<std::vector<unsigned long>> client_list() {
        if (!window_manager_running(conn_.get())) return std::nullopt;
        return get_cardinals(conn_.get(), conn_.root(), atom(conn_.get(), "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    }

    // What the list says of one of its candidates; nothing for a window it
    // leaves out, or one that went away while it was looked at.
    std::optional<WindowInfo> describe(Window w, bool managed) {
        Display* dpy = conn_.get();
        ErrorTrap trap(dpy);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, w, &attrs) || trap.check()) return std::nullopt;
        if (attrs.c_class != InputOutput) return std::nullopt;
        // Without a manager the program's own overlays (override-redirect)
        // are most of the root's children: they go before any property is read.
        if (!managed && attrs.override_redirect) return std::nullopt;
        bool iconic = is_iconic(dpy, w);
        if (!managed && attrs.map_state != IsViewable && !iconic) return std::nullopt;
        WindowInfo info;
        info.id = static_cast<uint32_t>(w);
        info.title = window_title(dpy, w);
        if (auto pid = get_cardinals(dpy, w, atom(dpy, "_NET_WM_PID"), XA_CARDINAL); pid && !pid->empty())
            info.process_id = static_cast<uint32_t>((*pid)[0]);
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, w, conn_.root(), 0, 0, &rx, &ry, &child);
        info.x = rx;
        info.y = ry;
        info.width = attrs.width;
        info.height = attrs.height;
        info.minimised = iconic;
        // The Windows list reports a minimised window at (-32000, -32000);
        // the HUD follows it there, off every screen, like the client.
        if (iconic) info.x = info.y = kMinimisedPosition;
        info.maximised = is_maximised(dpy, w);
        if (trap.check()) return std::nullopt;
        return info;
    }

    Connection conn_;
    GenerationWatch watch_;  // a list's generations are heard while it lives
};

}  // namespace

Result<std::unique_ptr<WindowList>> make_window_list() {
    auto c = Connection::open();
    if (!c) return Result<std::unique_ptr<WindowList>>::failure(c.error());
    return std::unique_ptr<WindowList>(std::make_unique<X11WindowList>(std::move(*c)));
}

}  // namespace vm::platform::x11
