#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <iterator>
#include <string_view>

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

// Window managers that keep the windows of the desktops not shown mapped and
// viewable, so that a window there differs from a shown one only by its
// desktop; by the name each writes on its check window. The others unmap or
// iconify what they hide, and some name as current only the desktop of the
// focused monitor while another monitor shows another (i3 and its kind,
// which give each monitor a workspace): the desktop is not read under them.
constexpr std::string_view kKeepOtherDesktopsMapped[] = {
    // kwin_x11 5.27.5 (Plasma on X11): a window on desktop 1 while desktop 2
    // shows stays mapped and viewable with WM_STATE Normal; its
    // _NET_WM_DESKTOP says 0, the root's _NET_CURRENT_DESKTOP 1.
    "KWin",
};

constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

// The running window manager as the list reads it.
struct Manager {
    std::vector<unsigned long> clients;  // bottom to top
    // Under a manager of the table above: the desktop shown, when the root
    // says it.
    std::optional<unsigned long> current_desktop;
};

// The first item of a CARDINAL property, as the 32 bits it holds: Xlib
// widens the items to longs with their sign, so the value of all desktops
// reads as -1.
std::optional<unsigned long> first_cardinal(Display* dpy, Window w, const char* property) {
    auto items = get_cardinals(dpy, w, atom(dpy, property), XA_CARDINAL);
    if (!items || items->empty()) return std::nullopt;
    return (*items)[0] & 0xFFFFFFFFul;
}

class X11WindowList final : public WindowList {
public:
    explicit X11WindowList(Connection c) : conn_(std::move(c)) {}

    Result<std::vector<WindowInfo>> list_windows() override {
        Display* dpy = conn_.get();
        std::vector<Window> candidates;
        // A running window manager keeps the list of its clients; without
        // one the root's children are the top-level windows.
        const auto manager = running_manager();
        if (manager) {
            candidates.assign(manager->clients.rbegin(), manager->clients.rend());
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
            if (auto info = describe(w, manager ? &*manager : nullptr)) out.push_back(std::move(*info));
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
        const auto manager = running_manager();
        if (manager) {
            const auto& clients = manager->clients;
            if (std::find(clients.begin(), clients.end(), w) == clients.end()) return std::optional<WindowInfo>();
        } else {
            ErrorTrap trap(dpy);
            Window root_ret = 0, parent_ret = 0;
            Window* children = nullptr;
            unsigned count = 0;
            const bool listed = XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &count);
            if (children) XFree(children);
            if (trap.check() || !listed || parent_ret != conn_.root()) return std::optional<WindowInfo>();
        }
        auto info = describe(w, manager ? &*manager : nullptr);
        if (info) info->generation = window_generations({w})[0];
        return info;
    }

private:
    // The running window manager with its list of clients; nothing without
    // a manager, or when the one that wrote the list is gone (asked anew at
    // each call, so a manager that starts, ends or is replaced is followed
    // at the next look).
    std::optional<Manager> running_manager() {
        Display* dpy = conn_.get();
        const auto name = window_manager_name(dpy);
        if (!name) return std::nullopt;
        auto clients = get_cardinals(dpy, conn_.root(), atom(dpy, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
        if (!clients) return std::nullopt;
        Manager m;
        m.clients = std::move(*clients);
        const auto* keeps = std::find(std::begin(kKeepOtherDesktopsMapped), std::end(kKeepOtherDesktopsMapped), *name);
        if (keeps != std::end(kKeepOtherDesktopsMapped))
            m.current_desktop = first_cardinal(dpy, conn_.root(), "_NET_CURRENT_DESKTOP");
        return m;
    }

    // Whether the manager hides the window as it hides a minimised one: it
    // unmapped it (another workspace, shaded), or says it is hidden, or (a
    // manager that keeps the other desktops mapped) it lies on a desktop not
    // shown. A property missing hides nothing.
    bool hidden_by(const Manager& m, Window w, const XWindowAttributes& attrs) {
        if (attrs.map_state != IsViewable) return true;
        if (!m.current_desktop) return false;
        const auto desktop = first_cardinal(conn_.get(), w, "_NET_WM_DESKTOP");
        return desktop && *desktop != kAllDesktops && *desktop != *m.current_desktop;
    }

    // What the list says of one of its candidates; nothing for a window it
    // leaves out, or one that went away while it was looked at.
    // `manager`: the running one, or null.
    std::optional<WindowInfo> describe(Window w, const Manager* manager) {
        Display* dpy = conn_.get();
        ErrorTrap trap(dpy);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, w, &attrs) || trap.check()) return std::nullopt;
        if (attrs.c_class != InputOutput) return std::nullopt;
        // Without a manager the program's own overlays (override-redirect)
        // are most of the root's children: they go before any property is read.
        if (!manager && attrs.override_redirect) return std::nullopt;
        const bool iconic = is_iconic(dpy, w);
        if (!manager && attrs.map_state != IsViewable && !iconic) return std::nullopt;
        // A client its manager hides stays listed, as a minimised one.
        const bool hidden = iconic || (manager && hidden_by(*manager, w, attrs));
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
        info.minimised = hidden;
        // The Windows list reports a minimised window at (-32000, -32000);
        // the HUD follows it there, off every screen, like the client.
        if (hidden) info.x = info.y = kMinimisedPosition;
        info.maximised = is_maximised(dpy, w);
        info.frame = static_cast<uint32_t>(top_level_of(dpy, w));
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
