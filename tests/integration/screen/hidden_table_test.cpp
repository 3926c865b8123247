// A table its window manager hides is listed as a minimised one: at the
// minimised position, still listed. Each manager hides in its own way: it
// unmaps the table and leaves it Normal (icewm, xfwm4), makes it Iconic
// (openbox), says so in its state, or (kwin_x11) leaves it mapped on a
// desktop that is not shown.

#include "fake_table/fake_table_process.h"
#include "platform/platform.h"
#include "xvfb/icewm.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would bend its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vm {
namespace {

using namespace std::chrono_literals;

constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

// A window manager as the window list sees one, and nothing more: a check
// window that names itself and bears the manager's name, the root's client
// list and desktop shown. Its clients stay children of the root, and their
// states are set on them by hand, as the manager named would set them.
class FakeManager {
public:
    FakeManager() : d_(XOpenDisplay(nullptr)) {
        if (!d_) return;
        root_ = DefaultRootWindow(d_);
        check_ = XCreateSimpleWindow(d_, root_, -1, -1, 1, 1, 0, 0, 0);
        set_window(check_, "_NET_SUPPORTING_WM_CHECK", check_);
        set_window(root_, "_NET_SUPPORTING_WM_CHECK", check_);
        XSync(d_, False);
    }
    // Takes what it set on the root with it (a manager that starts next
    // would begin on the desktop it names).
    ~FakeManager() {
        if (!d_) return;
        for (const char* p : {"_NET_SUPPORTING_WM_CHECK", "_NET_CURRENT_DESKTOP", "_NET_CLIENT_LIST_STACKING"})
            XDeleteProperty(d_, root_, atom(p));
        XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }

    void name(const std::string& name) {
        XChangeProperty(d_, check_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
        XSync(d_, False);
    }
    // The desktop shown; nothing: the root does not say.
    void current_desktop(std::optional<unsigned long> desktop) { cardinal(root_, "_NET_CURRENT_DESKTOP", desktop); }

    // A client at (x, y), not yet mapped, in the client list.
    Window client(int x, int y, int width, int height, const std::string& title) {
        Window w = XCreateSimpleWindow(d_, root_, x, y, unsigned(width), unsigned(height), 0, 0, 0x204020);
        XStoreName(d_, w, title.c_str());
        clients_.push_back(w);
        std::vector<long> ids(clients_.begin(), clients_.end());
        XChangeProperty(d_, root_, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(ids.data()), int(ids.size()));
        XSync(d_, False);
        return w;
    }
    void map(Window w) {
        XMapWindow(d_, w);
        XSync(d_, False);
    }
    void wm_state(Window w, long state) {
        long value[2] = {state, 0};
        XChangeProperty(d_, w, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
        XSync(d_, False);
    }
    void desktop(Window w, std::optional<unsigned long> desktop) { cardinal(w, "_NET_WM_DESKTOP", desktop); }
    // The desktop as a property of another type than CARDINAL.
    void desktop_as_atom(Window w, unsigned long desktop) {
        long value = long(desktop);
        XChangeProperty(d_, w, atom("_NET_WM_DESKTOP"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(d_, False);
    }
    void net_state(Window w, const std::vector<const char*>& states) {
        std::vector<long> atoms;
        for (const char* s : states) atoms.push_back(long(atom(s)));
        XChangeProperty(d_, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        XSync(d_, False);
    }

private:
    Atom atom(const char* name) { return XInternAtom(d_, name, False); }
    void set_window(Window on, const char* property, Window value) {
        long v = long(value);
        XChangeProperty(d_, on, atom(property), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&v), 1);
    }
    void cardinal(Window on, const char* property, std::optional<unsigned long> value) {
        if (!value) {
            XDeleteProperty(d_, on, atom(property));
        } else {
            long v = long(*value);
            XChangeProperty(d_, on, atom(property), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&v), 1);
        }
        XSync(d_, False);
    }

    Display* d_;
    Window root_ = 0, check_ = 0;
    std::vector<Window> clients_;
};

std::optional<platform::WindowInfo> listed(platform::WindowList& list, uint32_t id) {
    auto windows = list.list_windows();
    if (!windows) return std::nullopt;
    for (auto& w : *windows)
        if (w.id == id) return w;
    return std::nullopt;
}

// Each row a table as a manager leaves it, the names as each writes its
// own on its check window.
struct Row {
    const char* what;
    const char* manager;
    bool viewable;
    long wm_state;
    std::optional<unsigned long> desktop;  // _NET_WM_DESKTOP; nothing: none
    std::optional<unsigned long> current;  // the root's _NET_CURRENT_DESKTOP
    bool net_hidden;                       // _NET_WM_STATE holds _NET_WM_STATE_HIDDEN
    bool hidden;                           // what the list must say
};

const Row kRows[] = {
    {"on the desktop shown, under kwin_x11", "KWin", true, NormalState, 1, 1, false, false},
    {"on another desktop, under kwin_x11 (kept mapped)", "KWin", true, NormalState, 0, 1, false, true},
    {"on the workspace of a second monitor, under i3 (the other one focused)", "i3", true, NormalState, 1, 0,
     false, false},
    {"mapped on another desktop by its properties, under a manager that unmaps what it hides (icewm)",
     "IceWM 3.3.1 (Linux/x86_64)", true, NormalState, 0, 1, false, false},
    {"on all desktops, under kwin_x11", "KWin", true, NormalState, kAllDesktops, 1, false, false},
    {"without a desktop of its own, under kwin_x11", "KWin", true, NormalState, std::nullopt, 1, false, false},
    {"the root saying no desktop, under kwin_x11", "KWin", true, NormalState, 0, std::nullopt, false, false},
    {"said hidden in its state, mapped", "Xfwm4", true, NormalState, 0, 0, true, true},
    {"unmapped and Normal: another workspace under icewm or xfwm4, or shaded", "IceWM 3.3.1 (Linux/x86_64)", false,
     NormalState, 0, 1, false, true},
    {"unmapped and Iconic: minimised, or another workspace under openbox", "Openbox", false, IconicState, 0, 0, false,
     true},
};

TEST(WindowListOfHiddenTables, ATableItsManagerHidesIsListedAsMinimised) {
    FakeManager wm;
    ASSERT_TRUE(wm.ok());
    auto list = platform::create_window_list();
    ASSERT_TRUE(list) << list.error();
    int n = 0;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        wm.name(row.manager);
        wm.current_desktop(row.current);
        const int x = 40 + 10 * n, y = 30 + 5 * n;
        Window w = wm.client(x, y, 300, 200, "Table " + std::to_string(n++));
        wm.wm_state(w, row.wm_state);
        wm.desktop(w, row.desktop);
        if (row.net_hidden) wm.net_state(w, {"_NET_WM_STATE_FOCUSED", "_NET_WM_STATE_HIDDEN"});
        if (row.viewable) wm.map(w);

        // The whole list and the one window's look-up say the same.
        const auto in_list = listed(**list, uint32_t(w));
        auto one = (*list)->find_window(uint32_t(w));
        ASSERT_TRUE(one) << one.error();
        for (const auto& entry : {in_list, *one}) {
            ASSERT_TRUE(entry) << "a hidden table must stay listed";
            EXPECT_EQ(entry->minimised, row.hidden);
            EXPECT_EQ(entry->x, row.hidden ? -32000 : x);
            EXPECT_EQ(entry->y, row.hidden ? -32000 : y);
            EXPECT_EQ(entry->width, 300);
            EXPECT_EQ(entry->height, 200);
        }
    }
    // A desktop that is not a CARDINAL says nothing.
    wm.name("KWin");
    wm.current_desktop(1);
    Window odd = wm.client(500, 400, 300, 200, "Table odd");
    wm.wm_state(odd, NormalState);
    wm.desktop_as_atom(odd, 0);
    wm.map(odd);
    auto entry = listed(**list, uint32_t(odd));
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->minimised);
    EXPECT_EQ(entry->x, 500);
}

// ---- a real window manager that unmaps ---------------------------------------

void client_message(Window to, const char* type, long l0, long l1 = 0) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = to;
    ev.xclient.message_type = XInternAtom(d, type, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
    XCloseDisplay(d);
}

template <class Pred>
std::optional<platform::WindowInfo> wait_until(platform::WindowList& list, uint32_t id, Pred pred) {
    for (int i = 0; i < 400; ++i) {
        if (auto w = listed(list, id); w && pred(*w)) return w;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// The user switches to another workspace, and back; the table is sent to
// another one while the user stays.
TEST(WindowListOfHiddenTables, UnderIcewmATableOnAnotherWorkspaceIsMinimisedAndComesBackAtItsPlace) {
    test::Icewm wm;
    ASSERT_TRUE(wm.ready()) << "icewm did not start";
    test::FakeTableProcess table({.title = "Table", .width = 600, .height = 400, .x = 50, .y = 50});
    auto list = platform::create_window_list();
    ASSERT_TRUE(list) << list.error();
    const auto shown = wait_until(**list, table.window_id(), [](auto& w) { return !w.minimised && w.x > 0; });
    ASSERT_TRUE(shown) << "icewm did not show the table";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    const Window root = DefaultRootWindow(d);
    XCloseDisplay(d);

    // The second value: a time for the desktop shown, the source (a pager)
    // for the table's desktop.
    struct Step {
        const char* what;
        Window to;
        const char* message;
        long value, second;
    } away[] = {{"the user on workspace 2", root, "_NET_CURRENT_DESKTOP", 1, CurrentTime},
                {"the table sent to workspace 2", Window(table.window_id()), "_NET_WM_DESKTOP", 1, 2}},
      back[] = {{"the user back on workspace 1", root, "_NET_CURRENT_DESKTOP", 0, CurrentTime},
                {"the table back on workspace 1", Window(table.window_id()), "_NET_WM_DESKTOP", 0, 2}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(away[i].what);
        client_message(away[i].to, away[i].message, away[i].value, away[i].second);
        auto hidden = wait_until(**list, table.window_id(), [](auto& w) { return w.minimised; });
        ASSERT_TRUE(hidden) << "still shown";
        EXPECT_EQ(hidden->x, -32000);
        EXPECT_EQ(hidden->y, -32000);
        EXPECT_EQ(hidden->width, shown->width);
        auto one = (*list)->find_window(table.window_id());
        ASSERT_TRUE(one && *one);
        EXPECT_TRUE((*one)->minimised);

        client_message(back[i].to, back[i].message, back[i].value, back[i].second);
        auto again = wait_until(**list, table.window_id(), [](auto& w) { return !w.minimised; });
        ASSERT_TRUE(again) << "not shown again";
        EXPECT_EQ(again->x, shown->x);
        EXPECT_EQ(again->y, shown->y);
    }
}

}  // namespace
}  // namespace vm
