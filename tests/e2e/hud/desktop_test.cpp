// The HUD on the user's desktop as it is: a Wayland session (GNOME's
// compositor nested in an Xvfb, with its XWayland and a seat, the fake table
// an X client of that XWayland, the real program started with the
// environment such a session gives it), and a window manager that went away.
#include "hud_support.h"
#include "xvfb/mutter.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would bend its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

using vm::test::NestedMutter;

const std::string kPotOddsRoute = "app://localhost/potOdds/";

// The compositor runs, or the case fails saying why: a machine on which it
// cannot start cannot show that the HUD works on a Wayland desktop.
#define START_DESKTOP(name)                                                    \
    NestedMutter name;                                                         \
    ASSERT_TRUE(name.ready()) << "no Wayland desktop to test on: " << name.failure()

// What a Wayland session sets for its programs; QT_QPA_PLATFORM stays unset
// (the run removes it) unless a case sets it.
e2e::Env session_env(const NestedMutter& desktop) {
    return {{"DISPLAY", desktop.x_display()},           {"XAUTHORITY", desktop.xauthority()},
            {"WAYLAND_DISPLAY", desktop.wayland_display()}, {"XDG_RUNTIME_DIR", desktop.runtime_dir()},
            {"XDG_SESSION_TYPE", "wayland"},             {"XDG_CURRENT_DESKTOP", "GNOME"}};
}

// ---- the X tree ----------------------------------------------------------------

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct TopLevel {
    unsigned long id = 0;
    bool viewable = false;
    bool override_redirect = false;
    long pid = 0;  // _NET_WM_PID, 0 when absent
    int x = 0, y = 0, width = 0, height = 0;
};

// The root's children, bottom to top of the stacking order.
std::vector<TopLevel> stacking(const std::string& display) {
    std::vector<TopLevel> out;
    XSetErrorHandler(ignore_x_error);
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return out;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(d, children[i], &a)) continue;
            TopLevel t{children[i], a.map_state == IsViewable, a.override_redirect != 0, 0, a.x, a.y, a.width, a.height};
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                                   &data) == Success &&
                type == XA_CARDINAL && n == 1)
                t.pid = *reinterpret_cast<long*>(data);
            if (data) XFree(data);
            out.push_back(t);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return out;
}

struct Placement {
    int x = 0, y = 0, width = 0, height = 0;  // the window's inside, on the screen
    unsigned long frame = 0;                  // the root's child that holds it
};

// Where the window manager put the table, and its frame.
std::optional<Placement> placement(const std::string& display, unsigned long window) {
    XSetErrorHandler(ignore_x_error);
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return std::nullopt;
    std::optional<Placement> out;
    XWindowAttributes a{};
    Window child = 0;
    Placement p;
    if (XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable &&
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child)) {
        p.width = a.width;
        p.height = a.height;
        Window w = window;
        for (int depth = 0; depth < 16; ++depth) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == root) {
                p.frame = w;
                out = p;
                break;
            }
            w = parent;
        }
    }
    XCloseDisplay(d);
    return out;
}

// The program's overlays in the X tree: shown windows of its own that the
// window manager does not frame.
std::vector<TopLevel> overlays_of(const std::vector<TopLevel>& tree, pid_t program) {
    std::vector<TopLevel> out;
    for (const TopLevel& t : tree)
        if (t.viewable && t.override_redirect && t.pid == program && t.width > 1) out.push_back(t);
    return out;
}

std::string describe(const std::vector<TopLevel>& tree) {
    std::string s;
    for (const TopLevel& t : tree)
        if (t.viewable)
            s += "\n  " + std::to_string(t.id) + (t.override_redirect ? " override" : " managed") +
                 " pid=" + std::to_string(t.pid) + " at " + std::to_string(t.x) + "," + std::to_string(t.y) + " " +
                 std::to_string(t.width) + "x" + std::to_string(t.height);
    return s;
}

void screenshot(const NestedMutter& desktop, const std::string& name) {
    const std::string file = (std::filesystem::temp_directory_path() / (name + ".png")).string();
    std::system(("DISPLAY=" + desktop.host_display() + " import -window root " + file).c_str());
    std::cout << "[wayland] the compositor's output: " << file << std::endl;
}

std::size_t lines_starting(const std::string& text, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& l : e2e::lines_of(text)) n += l.starts_with(prefix);
    return n;
}

// ---- the session's environment, and the user's own platform choice ---------

TEST(HudOnWayland, UnderGnomesCompositorTheOverlaysOpenThroughXOverTheTableAndStayAboveItAfterABet) {
    START_DESKTOP(desktop);
    {
        HudRun run({.compositor = false, .env = session_env(desktop), .display = desktop.x_display()});
        auto table = run.open_table({.x = 100, .y = 50});
        ASSERT_EQ(run.start_monitoring(), ok());
        ASSERT_TRUE(listed(run, table->label())) << said(run);
        EXPECT_EQ(lines_starting(run.run().stderr_text(), "Tables cannot be followed"), 0u) << said(run);

        // Exactly one window lies over the table's inside: its HUD. The
        // window manager placed the table where it wanted (below its title).
        std::optional<Placement> at;
        std::vector<e2e::XWindowInfo> over;
        const bool covered = eventually(
            [&] {
                at = placement(run.display(), table->window_id());
                over = at ? windows_at(run.display(), at->x, at->y, at->width, at->height)
                          : std::vector<e2e::XWindowInfo>{};
                return over.size() == 1;
            },
            15s);
        ASSERT_TRUE(at) << "the table is not shown";
        std::cout << "[wayland] table inside at " << at->x << "," << at->y << " " << at->width << "x" << at->height
                  << std::endl;
        ASSERT_TRUE(covered) << over.size() << " windows over the table; the X tree:"
                             << describe(stacking(run.display())) << said(run);

        // The pot odds for what the table shows, then a bet of half the pot.
        auto odds = run.overlay(kPotOddsRoute, table->label() + "_pot_odds");
        ASSERT_TRUE(odds);
        const std::string name = table->label() + "_pot_odds_update";
        odds->listen({name});
        table->commands(draw_table("$10", {{}, {"", "", "$5"}}));
        ASSERT_TRUE(eventually([&] { return !odds->events(name).empty(); }, 5s)) << said(run);
        EXPECT_EQ(odds->events(name).back(), (json{{"potOdds", 33.333333333333336}}));

        const auto drawn = table->commands(draw_table("$10", {{}, {"", "", "$2"}, {"", "", "$1"}}));
        ASSERT_TRUE(eventually(
            [&] {
                std::size_t n = 0;
                for (auto& [t, p] : odds->pushed(name)) n += t >= *drawn;
                return n >= 2;
            },
            10s));
        ASSERT_EQ(run.invoke("input_bet_percentage_pot", {{"label", table->label()}, {"percentage", 50}}), ok());
        EXPECT_EQ(table->box_text(), "8");

        // The bet made the table active: its frame went up, and every
        // overlay is above it again.
        std::vector<TopLevel> tree;
        auto above = [&] {
            tree = stacking(run.display());
            const auto frame = std::find_if(tree.begin(), tree.end(), [&](auto& t) { return t.id == at->frame; });
            const auto mine = overlays_of(tree, run.pid());
            if (frame == tree.end() || mine.size() < 4) return false;
            for (const TopLevel& o : mine) {
                const auto it = std::find_if(tree.begin(), tree.end(), [&](auto& t) { return t.id == o.id; });
                if (it < frame) return false;
            }
            return true;
        };
        EXPECT_TRUE(eventually(above, 3s)) << "the X tree, bottom to top (frame " << at->frame
                                           << "):" << describe(tree);
        // The nested compositor draws its output a moment after the
        // clients' own drawing: the typed amount shows then.
        std::this_thread::sleep_for(1500ms);
        screenshot(desktop, "wayland_hud_session_" + std::to_string(::getpid()));
        EXPECT_EQ(windows_at(run.display(), at->x, at->y, at->width, at->height).size(), 1u);
    }

    // The user's own choice of Qt's platform is kept: the program starts
    // (the main page answers) and follows the table; its windows are then
    // the compositor's to place, not X windows over the table.
    {
        e2e::Env env = session_env(desktop);
        env["QT_QPA_PLATFORM"] = "wayland";
        HudRun run({.compositor = false, .env = env, .display = desktop.x_display()});
        auto table = run.open_table({.x = 100, .y = 50});
        ASSERT_EQ(run.start_monitoring(), ok());
        ASSERT_TRUE(listed(run, table->label())) << said(run);
        auto hud = run.overlay(kHudRoute, table->label());
        ASSERT_TRUE(hud);
        std::this_thread::sleep_for(1500ms);
        const auto at = placement(run.display(), table->window_id());
        ASSERT_TRUE(at);
        const auto tree = stacking(run.display());
        std::cout << "[wayland] QT_QPA_PLATFORM=wayland: the HUD page says it is at " << hud->geometry()
                  << "; X windows of the program over the table: "
                  << windows_at(run.display(), at->x, at->y, at->width, at->height).size()
                  << "; overlays in the X tree: " << overlays_of(tree, run.pid()).size() << std::endl;
        EXPECT_TRUE(overlays_of(tree, run.pid()).empty()) << describe(tree);
        screenshot(desktop, "wayland_hud_user_choice_" + std::to_string(::getpid()));
    }
}

// ---- no X display that answers --------------------------------------------------

TEST(HudOnWayland, WithoutAnXDisplayThatAnswersTheMainWindowShowsAndMonitoringSaysWhy) {
    START_DESKTOP(desktop);
    // A display number no server holds.
    std::string dead;
    for (int n = 1990; n < 2100 && dead.empty(); ++n)
        if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            dead = ":" + std::to_string(n);
    ASSERT_FALSE(dead.empty());

    struct Case {
        std::string name;
        std::optional<std::string> display;
        std::string text;
    };
    const std::string needs = "Tables cannot be followed: following tables needs an X display (XWayland), and ";
    const Case cases[] = {{"DISPLAY unset", std::nullopt, needs + "DISPLAY is not set"},
                          {"DISPLAY " + dead, dead, needs + "the display " + dead + " does not answer"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Env env = session_env(desktop);
        env["DISPLAY"] = c.display;
        // The run starts when the main window's page answers.
        HudRun run({.compositor = false, .env = env, .display = desktop.x_display()});
        const json main = run.invoke("get_monitored_windows");
        EXPECT_EQ(main, ok(json::array()));
        EXPECT_EQ(run.start_monitoring(), error(c.text));
        EXPECT_EQ(lines_starting(run.run().stderr_text(), "Tables cannot be followed"), 1u) << said(run);
        EXPECT_EQ(lines_starting(run.run().stderr_text(), c.text), 1u) << said(run);
        EXPECT_TRUE(run.run().child->running());
        screenshot(desktop, "wayland_no_x_" + std::to_string(&c - cases) + "_" + std::to_string(::getpid()));
    }
}

// ---- a window manager that went away ---------------------------------------------

// Killed by SIGKILL, openbox leaves its client list (without the tables
// opened after it), its hints and its check property on the root.
TEST(HudWindowManagerGone, ATableOpenedAfterItIsFoundWithinAPassAndBetsLandUntilAndAfterANewOneStarts) {
    HudRun run;
    std::optional<vm::test::Openbox> wm;
    wm.emplace(run.display());
    ASSERT_TRUE(wm->ready()) << "openbox did not start";
    auto first = run.open_table({.x = 100, .y = 50});
    first->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, first->label())) << said(run);

    wm->kill_now();
    auto second = run.open_table({.title = "NLH 0.10/0.25 Fake Two", .x = 500, .y = 400});
    second->commands({bet_box_at(builtin_bet_input())});
    const auto opened = Clock::now();
    const std::string detected = "New poker window detected: NLH 0.10/0.25 Fake Two";
    ASSERT_TRUE(eventually([&] { return run.stdout_count(detected) == 1; }, 2500ms))
        << "not found within a pass of the monitor" << said(run);
    std::cout << "[wm gone] the table opened after the kill detected after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened).count() << " ms"
              << std::endl;
    ASSERT_TRUE(listed(run, second->label())) << said(run);

    // Bets on the table that does not hold the focus, turn by turn: each
    // takes the focus itself and lands.
    for (auto* table : {first.get(), second.get(), first.get()}) {
        SCOPED_TRACE(table->label());
        const auto start = Clock::now();
        ASSERT_EQ(run.invoke("input_bet_big_blinds", {{"label", table->label()}, {"amount", "7"}}), ok());
        std::cout << "[wm gone] bet typed in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() << " ms"
                  << std::endl;
        EXPECT_EQ(table->box_text(), "7");
        table->command("reset");
    }

    // A window manager again: a table it frames is found through its list.
    wm.emplace(run.display());
    ASSERT_TRUE(wm->ready()) << "openbox did not start again";
    auto third = run.open_table({.title = "NLH 0.25/0.50 Fake Three", .x = 300, .y = 200});
    third->commands({bet_box_at(builtin_bet_input())});
    ASSERT_TRUE(listed(run, third->label())) << said(run);
    ASSERT_EQ(run.invoke("input_bet_big_blinds", {{"label", third->label()}, {"amount", "7"}}), ok());
    EXPECT_EQ(third->box_text(), "7");
}

}  // namespace
}  // namespace hud
