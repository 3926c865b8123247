// A bet into a table that runs under Wine, as the poker client does on
// Linux: the Win32 table of tools/wine_table (its EDIT plain user32, or
// common controls 6 by its manifest) run by Debian's Wine in a prefix of
// this test's own, under the keyboard layouts users keep, without a window
// manager and under openbox; a lone Alt tapped during a bet into a table
// with a menu bar. The real program under Xvfb, one start for all, and one
// Wine prefix (made once: about 11 s).
#include "bet_tables.h"
#include "hud_support.h"
#include "wine_bets.h"
#include "xvfb/keyboard.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <sstream>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

using vm::test::WinePrefix;
using vm::test::WineTable;

struct Row {
    const char* name;
    vm::test::KeyboardSetting keyboard;
};

const Row kRows[] = {
    // First on each table, whose client has read no key yet.
    {"af, the table's first keys", {.layouts = "af"}},
    {"us", {.layouts = "us"}},
    {"fr", {.layouts = "fr"}},
    {"lt", {.layouts = "lt"}},
    {"gr", {.layouts = "gr"}},
    {"af", {.layouts = "af"}},
    {"us,ru with ru", {.layouts = "us,ru", .group = 1}},
};

std::string shot(HudRun& run, const std::string& name) {
    const std::string file = (std::filesystem::path(::testing::TempDir()) / ("wine-" + name + ".png")).string();
    const std::string cmd = "DISPLAY=" + run.display() + " import -window root '" + file + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? file : std::string();
}

// Another client's hand that taps a key on its own connection once the
// next click's button has gone up (heard as a raw event, whichever window
// got it), `after` later: a key tapped during the bet, after its click.
class TapAfterTheClick {
public:
    TapAfterTheClick(const std::string& display, KeySym key, std::chrono::milliseconds after)
        : d_(XOpenDisplay(display.c_str())) {
        if (!d_) throw std::runtime_error("no display " + display);
        int event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(d_, "XInputExtension", &opcode_, &event, &error) || XIQueryVersion(d_, &major, &minor))
            throw std::runtime_error("no XInput 2");
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
        XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
        XSync(d_, False);
        const KeyCode code = XKeysymToKeycode(d_, key);
        thread_ = std::thread([this, code, after] {
            const auto deadline = Clock::now() + 20s;
            while (!stop_ && Clock::now() < deadline) {
                if (!XPending(d_)) {
                    pollfd p{ConnectionNumber(d_), POLLIN, 0};
                    ::poll(&p, 1, 20);
                    continue;
                }
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type != GenericEvent || ev.xcookie.extension != opcode_ || !XGetEventData(d_, &ev.xcookie))
                    continue;
                const bool first_button = static_cast<XIRawEvent*>(ev.xcookie.data)->detail == 1;
                XFreeEventData(d_, &ev.xcookie);
                if (!first_button) continue;
                std::this_thread::sleep_for(after);
                XTestFakeKeyEvent(d_, code, True, CurrentTime);
                XTestFakeKeyEvent(d_, code, False, CurrentTime);
                XSync(d_, False);
                tapped_ = true;
                return;
            }
        });
    }
    ~TapAfterTheClick() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        XCloseDisplay(d_);
    }
    // Joins the thread: true when it tapped.
    bool tapped() {
        if (thread_.joinable()) thread_.join();
        return tapped_;
    }

private:
    Display* d_;
    int opcode_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, tapped_{false};
};

// A bet as the table's box took it: the reply and what the box held once
// no key was on its way any more.
struct Outcome {
    json reply;
    std::string box;
};

// Each reply an "ok" with exactly the amount in the box, or a refusal
// with its cause and the box as it was.
TEST(HudBetsIntoAWineTable, EveryLayoutAndEditGetsTheWholeAmountOrARefusalWithTheBoxAsItWas) {
    if (const std::string missing = vm::test::wine_missing(); !missing.empty()) GTEST_SKIP() << missing;
    HudRun run({.compositor = false});
    e2e::TempFolder folder;
    WinePrefix prefix(folder.path(), run.display());
    std::cout << "[wine] prefix made in " << prefix.boot_time().count() << " ms" << std::endl;
    ASSERT_EQ(run.start_monitoring(), ok());

    struct Bet {
        const char* name;
        const char* command;
        json args;
        std::string amount;
    } bets[] = {
        // The big blind is 1 until the table shows bets: the amount as given.
        {"0.06 BB", "input_bet_big_blinds", {{"amount", "0.06"}}, "0.06"},
        {"12.5 BB", "input_bet_big_blinds", {{"amount", "12.5"}}, "12.5"},
        // Half of the $25 pot the table draws.
        {"50 % pot", "input_bet_percentage_pot", {{"percentage", 50}}, "12.5"},
    };
    WineBets wine_bets(run);
    // A click within Windows' double-click time of the last is a double
    // click, which a Win32 EDIT takes without taking the focus back from
    // the window that the reset gave it: each bet starts apart from the last.
    Clock::time_point last_click{};
    auto apart_from_the_last_click = [&] { std::this_thread::sleep_until(last_click + kApart); };
    for (const bool managed : {false, true}) {
        std::unique_ptr<vm::test::Openbox> wm;
        if (managed) {
            wm = std::make_unique<vm::test::Openbox>(run.display());
            ASSERT_TRUE(wm->ready()) << "openbox did not start";
        }
        const std::string wm_name = managed ? "openbox" : "no WM";
        for (const Edit& edit : kEdits) {
            SCOPED_TRACE(wm_name + ", " + edit.name);
            vm::test::set_keyboard(run.display(), {});
            const std::string title = std::string("NLH 0.05/0.10 Wine ") + (edit.exe == kEdits[0].exe ? "A" : "B") +
                                      (managed ? " managed" : "");
            WineTable table(prefix, {.exe = edit.exe, .title = title, .x = 100, .y = 60, .pot = "$25"});
            const std::string label = label_by_title(run, title);
            ASSERT_FALSE(label.empty()) << "the monitor did not list the Wine table" << said(run);
            if (edit.exe == kEdits[0].exe) {
                // The window as the monitor found it (Wine puts the process's
                // own id in _NET_WM_PID), the HUD over it: to look at.
                std::this_thread::sleep_for(2s);
                std::cout << "[wine] screenshot: " << shot(run, managed ? "table-openbox" : "table") << std::endl;
            }
            if (!managed && edit.exe == kEdits[0].exe) {
                // Without a window manager Wine's X window is the client
                // area itself, where the table asked: the HUD lies on it.
                bool wine_window = false;
                for (const auto& w : windows_at(run.display(), 100, 60, 1000, 700))
                    wine_window = wine_window || w.wm_class == "wine_table_plain.exe";
                EXPECT_TRUE(wine_window) << "no Wine window at the table's place";
                auto hud = run.overlay(kHudRoute, label);
                ASSERT_TRUE(hud);
                EXPECT_EQ(hud->geometry(), json::array({100, 60, 1000, 700}));
            }
            for (const Row& row : kRows) {
                vm::test::set_keyboard(run.display(), row.keyboard);
                ASSERT_EQ(vm::test::keyboard_differs(run.display(), row.keyboard), "") << "the layout did not take";
                for (const Bet& bet : bets) {
                    SCOPED_TRACE(std::string(row.name) + ", " + bet.name);
                    apart_from_the_last_click();
                    last_click = wine_bets
                                     .bet(table, label, bet.command, bet.args, bet.amount, managed,
                                          "[wine] " + wm_name + " | " + edit.name + " | " + row.name + " | " +
                                              bet.name)
                                     .replied;
                }
            }
            vm::test::set_keyboard(run.display(), {});
        }
    }
    std::cout << wine_bets.summary() << "[wine] " << wine_bets.counts() << std::endl;

    // ---- a lone Alt tapped after the click, into a table with a menu bar -----
    // Alt alone opens a Win32 window's menu, and the keys after it go
    // there: the bet stops before its first character.
    vm::test::set_keyboard(run.display(), {});
    const std::string title = "NLH 0.05/0.10 Wine Menu";
    WineTable table(prefix, {.exe = VM_WINE_TABLE_PLAIN, .title = title, .x = 100, .y = 60, .menu = true});
    const std::string label = label_by_title(run, title);
    ASSERT_FALSE(label.empty()) << "the monitor did not list the Wine table" << said(run);
    for (const auto after : {0ms, 5ms}) {
        SCOPED_TRACE("Alt " + std::to_string(after.count()) + " ms after the click");
        apart_from_the_last_click();
        table.command("reset");
        TapAfterTheClick tap(run.display(), XK_Alt_L, after);
        const json reply = run.invoke("input_bet_big_blinds", {{"label", label}, {"amount", "12.5"}});
        last_click = Clock::now();
        ASSERT_TRUE(tap.tapped()) << "no click was heard";
        const std::string box = table.settled_box("999", 1s, 500ms);
        std::cout << "[wine] lone Alt " << after.count() << " ms after the click: " << reply.dump() << ", box \""
                  << box << "\"" << std::endl;
        // The tap itself, or the menu it opened: Wine grabs the pointer
        // while a menu is tracked, and a step that looks then finds the
        // grab before the press.
        const std::string on = " while betting on table window " + label.substr(4) + "; nothing was typed";
        EXPECT_TRUE(reply == error("Bet stopped: a mouse button or a key was pressed" + on) ||
                    reply == error("Bet stopped: another program holds the keyboard or the mouse" + on))
            << reply;
        EXPECT_EQ(box, "999");
    }
}

}  // namespace
}  // namespace hud
