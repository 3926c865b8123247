// The HUD on the workspace that shows its table and on no other, under a
// window manager that hides another workspace's windows by unmapping them
// and leaves them Normal (icewm): the user switching workspaces, the table
// sent to another one, and the manager restarted while the table shows.
// The real program and a fake table on a private display.
#include "hud_support.h"
#include "xvfb/icewm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

constexpr int kScreenWidth = 1600, kScreenHeight = 1200;

// A request to the window manager, as a pager sends it: to the root, about
// the root (the desktop shown) or a client (the desktop it is on).
void ask_manager(const std::string& display, unsigned long about, const char* message, long value) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = about ? about : DefaultRootWindow(d);
    ev.xclient.message_type = XInternAtom(d, message, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = value;
    ev.xclient.data.l[1] = about ? 2 : CurrentTime;  // a pager's request; the time of a desktop switch
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
    XCloseDisplay(d);
}

// The table window's inside on the screen (its client window, in the
// manager's frame).
std::optional<std::pair<int, int>> table_place(const std::string& display, unsigned long table) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    const bool ok = XTranslateCoordinates(d, table, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    XCloseDisplay(d);
    if (!ok) return std::nullopt;
    return std::pair{x, y};
}

// The window that holds the table on the root: its manager's frame.
unsigned long frame_of(Display* d, unsigned long table) {
    const Window root = DefaultRootWindow(d);
    Window frame = table;
    for (int depth = 0; depth < 16; ++depth) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, frame, &r, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        frame = parent;
    }
    return frame;
}

// Whether every one of these windows lies over the table's frame in the
// root's stacking (XQueryTree lists the root's children bottom first).
bool stacked_over_table(const std::string& display, unsigned long table, const std::vector<e2e::XWindowInfo>& windows) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    const Window frame = frame_of(d, table);
    Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::map<unsigned long, unsigned> place;
    if (XQueryTree(d, root, &r, &parent, &children, &count))
        for (unsigned i = 0; i < count; ++i) place[children[i]] = i;
    if (children) XFree(children);
    XCloseDisplay(d);
    if (!place.count(frame)) return false;
    for (const auto& w : windows)
        if (!place.count(w.id) || place[w.id] < place[frame]) return false;
    return true;
}

bool on_screen(const e2e::XWindowInfo& w) {
    return w.viewable && w.x < kScreenWidth && w.y < kScreenHeight && w.x + w.width > 0 && w.y + w.height > 0;
}

// The overlay windows of the table: the program's windows lying over it.
std::vector<e2e::XWindowInfo> overlays_over(const std::string& display, const std::string& program_class, int x,
                                            int y, int width, int height) {
    std::vector<e2e::XWindowInfo> out;
    for (const auto& w : e2e::x_windows(display))
        if (w.viewable && w.wm_class == program_class && w.x >= x && w.y >= y && w.x + w.width <= x + width &&
            w.y + w.height <= y + height)
            out.push_back(w);
    return out;
}

// These windows as the screen has them now.
std::vector<e2e::XWindowInfo> now_of(const std::string& display, const std::vector<e2e::XWindowInfo>& windows) {
    std::set<unsigned long> ids;
    for (const auto& w : windows) ids.insert(w.id);
    std::vector<e2e::XWindowInfo> out;
    for (const auto& w : e2e::x_windows(display))
        if (ids.count(w.id)) out.push_back(w);
    return out;
}

std::string text(const std::vector<e2e::XWindowInfo>& windows) {
    std::string out;
    for (const auto& w : windows)
        out += std::to_string(w.id) + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + " at " +
               std::to_string(w.x) + "," + std::to_string(w.y) + (w.viewable ? "" : " unmapped") + "; ";
    return out;
}

// A screenshot where the run says (VM_HUD_WORKSPACE_SHOTS, a folder).
void shot(HudRun& run, const std::string& name) {
    EXPECT_TRUE(keep_screenshot(run.display(), "VM_HUD_WORKSPACE_SHOTS", name));
}

// Looks every 20 ms, so that the time it took is measured closely.
bool soon(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (predicate()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

long long ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(HudWorkspaces, UnderIcewmTheHudShowsOnlyOnTheWorkspaceOfItsTableAndStaysThroughARestart) {
    HudRun run;
    vm::test::Icewm wm(run.display());
    ASSERT_TRUE(wm.ready()) << "icewm did not start";
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands(draw_table("$10", {{"Hero", "50.00", ""}, {"AceHigh", "12.50", "$2"}, {"Carmen", "30.00", "$1"},
                                       {"Dmitri", "8.00", ""}, {"Evelyn", "100.00", ""}, {"Farouk", "44.00", ""}}));
    const std::string l = table->label();
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, l)) << said(run);
    auto hud = run.overlay(kHudRoute, l);
    ASSERT_TRUE(hud);
    hud->listen({l + "_0_stats"});
    const std::set<std::string> hud_targets = [&] {
        std::set<std::string> ids;
        for (const json& t : run.targets(kHudRoute)) ids.insert(t.value("id", ""));
        return ids;
    }();

    // The HUD over the table's inside, the small windows over the table.
    json placed;
    std::vector<e2e::XWindowInfo> hud_window;
    ASSERT_TRUE(eventually(
        [&] {
            placed = hud->geometry();
            if (placed[2] != 1000 || placed[3] != 700) return false;
            hud_window = windows_at(run.display(), placed[0].get<int>(), placed[1].get<int>(), 1000, 700);
            return hud_window.size() == 1 && !hud_window[0].wm_class.empty();
        },
        20s))
        << placed << said(run);
    const int ox = placed[0].get<int>(), oy = placed[1].get<int>();
    ASSERT_EQ(table_place(run.display(), table->window_id()), (std::pair{ox, oy}));
    const std::string program_class = hud_window[0].wm_class;
    std::vector<e2e::XWindowInfo> overlays;
    // The small windows open with the table; their pages take a moment.
    ASSERT_TRUE(eventually(
        [&] {
            overlays = overlays_over(run.display(), program_class, ox, oy, 1000, 700);
            return overlays.size() == 4;
        },
        20s))
        << text(overlays);
    std::cout << "[workspaces] table inside at " << ox << "," << oy << "; overlays " << text(overlays) << std::endl;
    ASSERT_TRUE(stacked_over_table(run.display(), table->window_id(), overlays));
    shot(run, "1_shown");

    auto none_on_screen = [&] {
        for (const auto& w : now_of(run.display(), overlays))
            if (on_screen(w)) return false;
        return true;
    };
    // Every overlay back where it was, and the HUD page says so too.
    auto all_back = [&] {
        const auto now = now_of(run.display(), overlays);
        if (now.size() != overlays.size()) return false;
        for (const auto& w : now) {
            const auto was = std::find_if(overlays.begin(), overlays.end(), [&](auto& o) { return o.id == w.id; });
            if (!w.viewable || w.x != was->x || w.y != was->y || w.width != was->width) return false;
        }
        return hud->geometry() == placed;
    };
    auto listed_now = [&] { return is_listed(run, l); };

    struct Case {
        const char* what;
        const char* name;           // of the screenshots
        unsigned long about;        // 0: the root
        const char* message;
    } cases[] = {
        {"the user switches to workspace 2 and back", "user_switch", 0, "_NET_CURRENT_DESKTOP"},
        {"the table is sent to workspace 2 and back", "table_sent", table->window_id(), "_NET_WM_DESKTOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto away = Clock::now();
        ask_manager(run.display(), c.about, c.message, 1);
        const bool left = soon(none_on_screen, 5s);
        const long long hide_ms = ms_since(away);
        std::cout << "[workspaces] " << c.what << ": the overlays left after " << hide_ms << " ms" << std::endl;
        shot(run, std::string("2_") + c.name + "_away");
        EXPECT_TRUE(left) << "on the screen still: " << text(now_of(run.display(), overlays));
        EXPECT_LE(hide_ms, 1500);
        // The same table, listed and with its HUD window, all the while.
        EXPECT_TRUE(listed_now()) << said(run);

        const auto back = Clock::now();
        ask_manager(run.display(), c.about, c.message, 0);
        const bool returned = soon(all_back, 5s);
        const long long show_ms = ms_since(back);
        std::cout << "[workspaces] " << c.what << ": the overlays came back after " << show_ms << " ms" << std::endl;
        shot(run, std::string("3_") + c.name + "_back");
        EXPECT_TRUE(returned) << "now: " << text(now_of(run.display(), overlays)) << "; the HUD page says "
                              << hud->geometry();
        EXPECT_LE(show_ms, 1500);
        // Statistics again each second from the same worker.
        const auto since = Clock::now();
        EXPECT_TRUE(eventually(
            [&] {
                for (auto& [t, p] : hud->pushed(l + "_0_stats"))
                    if (t >= since) return true;
                return false;
            },
            5s));
    }
    std::set<std::string> targets_after;
    for (const json& t : run.targets(kHudRoute)) targets_after.insert(t.value("id", ""));
    EXPECT_EQ(targets_after, hud_targets) << "the HUD window was made anew";

    // The manager restarted while the table shows: it takes the table out
    // of the old frame and into a new one, which it stacks over every window
    // there. The HUD stays at the table throughout, and over it again soon.
    vm::test::Icewm again(run.display(), true);
    ASSERT_TRUE(again.ready()) << "icewm did not start again";
    std::vector<std::string> off;
    int samples = 0;
    for (const auto start = Clock::now(); Clock::now() - start < 3s; std::this_thread::sleep_for(100ms)) {
        ++samples;
        for (const auto& w : now_of(run.display(), overlays)) {
            const auto was = std::find_if(overlays.begin(), overlays.end(), [&](auto& o) { return o.id == w.id; });
            if (!w.viewable || w.x != was->x || w.y != was->y)
                off.push_back("at " + std::to_string(ms_since(start)) + " ms: " + text({w}));
        }
    }
    std::cout << "[workspaces] restart: " << samples << " samples, " << off.size() << " off the table" << std::endl;
    EXPECT_EQ(off, std::vector<std::string>{});
    EXPECT_TRUE(stacked_over_table(run.display(), table->window_id(), overlays)) << "the table's new frame covers the HUD";
    EXPECT_FALSE(wm.running()) << "the first icewm still runs";
    EXPECT_EQ(table_place(run.display(), table->window_id()), (std::pair{ox, oy}));
    EXPECT_TRUE(listed_now());
    shot(run, "4_after_restart");

    // A manager re-parenting its clients shows each unmapped for a moment:
    // ten such moments of 150 ms, a second apart, its frame unmapped and
    // mapped again. The HUD stays at the table throughout.
    {
        Display* d = XOpenDisplay(run.display().c_str());
        ASSERT_TRUE(d);
        const Window frame = frame_of(d, table->window_id());
        off.clear();
        samples = 0;
        const auto start = Clock::now();
        auto sample = [&] {
            ++samples;
            for (const auto& w : now_of(run.display(), overlays)) {
                const auto was = std::find_if(overlays.begin(), overlays.end(), [&](auto& o) { return o.id == w.id; });
                if (!w.viewable || w.x != was->x || w.y != was->y)
                    off.push_back("at " + std::to_string(ms_since(start)) + " ms: " + text({w}));
            }
        };
        for (int i = 0; i < 10; ++i) {
            XUnmapWindow(d, frame);
            XSync(d, False);
            std::this_thread::sleep_for(150ms);
            XMapWindow(d, frame);
            XSync(d, False);
            for (int k = 0; k < 17; ++k) {
                std::this_thread::sleep_for(50ms);
                sample();
            }
        }
        XCloseDisplay(d);
        std::cout << "[workspaces] flickers: " << samples << " samples, " << off.size() << " off the table" << std::endl;
        EXPECT_EQ(off, std::vector<std::string>{});
        EXPECT_TRUE(listed_now());
    }

    // And the new manager hides the table too.
    const auto away = Clock::now();
    ask_manager(run.display(), 0, "_NET_CURRENT_DESKTOP", 1);
    EXPECT_TRUE(soon(none_on_screen, 5s)) << text(now_of(run.display(), overlays));
    std::cout << "[workspaces] after the restart the overlays left after " << ms_since(away) << " ms" << std::endl;
    ask_manager(run.display(), 0, "_NET_CURRENT_DESKTOP", 0);
    EXPECT_TRUE(eventually(all_back, 5s)) << text(now_of(run.display(), overlays));
}

}  // namespace
}  // namespace hud
