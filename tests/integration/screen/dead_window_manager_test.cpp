// A window manager that ended without cleaning up (killed, or crashed)
// leaves its client list, its supported hints and its check property on
// the root. Nothing keeps them true: the tables are listed from the window
// tree, and the focus is taken without asking a manager that is gone, until
// a window manager runs again.

#include "fake_table/fake_table_process.h"
#include "platform/platform.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would bend its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace vm {
namespace {

using test::FakeTableProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool in_list(const std::vector<platform::WindowInfo>& windows, uint32_t id) {
    return std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return w.id == id; });
}

// The window ids of a root property of window type, if there is one.
std::optional<std::vector<unsigned long>> root_windows(const char* property) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::vector<unsigned long>> out;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False), 0, 1 << 16, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        out.emplace(items, items + count);
    }
    if (data) XFree(data);
    XCloseDisplay(d);
    return out;
}

// Whether the keyboard focus is in the window (or a child of it).
bool holds_focus(uint32_t id) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    bool in = false;
    for (int depth = 0; focus > PointerRoot && depth < 16 && !in; ++depth) {
        in = focus == id;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, focus, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        focus = parent;
    }
    XCloseDisplay(d);
    return in;
}

template <class Pred>
bool soon(Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

TEST(DeadWindowManager, ItsLeftoversAreNotTrustedAndAWindowManagerStartedAgainIsUsedAgain) {
    auto list = platform::create_window_list();
    ASSERT_TRUE(list) << list.error();
    auto foreground = platform::create_window_foreground();
    ASSERT_TRUE(foreground) << foreground.error();

    std::optional<test::Openbox> wm;
    wm.emplace();
    ASSERT_TRUE(wm->ready()) << "openbox did not start";
    FakeTableProcess first({.title = "Table 1", .width = 600, .height = 400, .x = 40, .y = 40});
    ASSERT_TRUE(soon([&] {
        auto w = (*list)->list_windows();
        return w && in_list(*w, first.window_id());
    }));

    wm->kill_now();
    // What it leaves: the root still names its check window (gone now) and
    // still lists its clients and its hints, the active window's among them.
    const auto check = root_windows("_NET_SUPPORTING_WM_CHECK");
    ASSERT_TRUE(check && check->size() == 1) << "openbox left no check property";
    const auto stale = root_windows("_NET_CLIENT_LIST_STACKING");
    ASSERT_TRUE(stale) << "openbox left no client list";
    EXPECT_TRUE(std::find(stale->begin(), stale->end(), first.window_id()) != stale->end());

    // A table opened after its end is listed by the first listing, and
    // found on its own; so is the one it managed, back on the root.
    FakeTableProcess second({.title = "Table 2", .width = 600, .height = 400, .x = 700, .y = 40});
    auto windows = (*list)->list_windows();
    ASSERT_TRUE(windows) << windows.error();
    EXPECT_TRUE(in_list(*windows, second.window_id()));
    EXPECT_TRUE(in_list(*windows, first.window_id()));
    for (const auto* table : {&first, &second}) {
        auto one = (*list)->find_window(table->window_id());
        ASSERT_TRUE(one) << one.error();
        EXPECT_TRUE(one->has_value()) << table->window_id();
    }
    EXPECT_EQ(root_windows("_NET_CLIENT_LIST_STACKING"), stale) << "the leftover list stays as it was";

    // The focus goes to a table that does not hold it without waiting for
    // the manager that is gone to hand it over.
    for (const auto* table : {&first, &second, &first}) {
        SCOPED_TRACE(table->window_id());
        const auto start = Clock::now();
        auto r = (*foreground)->bring_to_front(table->window_id());
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(holds_focus(table->window_id()));
        EXPECT_LT(took.count(), 150) << "the focus waited for a window manager";
        std::printf("[dead wm] focus taken in %lld ms\n", static_cast<long long>(took.count()));
    }

    // A window manager again: its list is used (the tables are inside its
    // frames, which the tree alone would list instead of them).
    wm.emplace();
    ASSERT_TRUE(wm->ready()) << "openbox did not start again";
    ASSERT_TRUE(soon([&] {
        auto now = root_windows("_NET_CLIENT_LIST_STACKING");
        return now && std::find(now->begin(), now->end(), second.window_id()) != now->end();
    })) << "openbox did not manage the second table";
    windows = (*list)->list_windows();
    ASSERT_TRUE(windows) << windows.error();
    EXPECT_TRUE(in_list(*windows, first.window_id()));
    EXPECT_TRUE(in_list(*windows, second.window_id()));
    for (const auto& w : *windows) EXPECT_FALSE(w.title.empty()) << "a frame was listed: " << w.id;
    auto managed = (*foreground)->bring_to_front(second.window_id());
    ASSERT_TRUE(managed) << managed.error();
    EXPECT_TRUE(soon([&] { return holds_focus(second.window_id()); }, 1s));
}

}  // namespace
}  // namespace vm
