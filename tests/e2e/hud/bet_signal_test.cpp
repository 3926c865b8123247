// The program ended by a signal in the middle of a bet: SIGTERM (or SIGINT,
// SIGHUP) ends it as a close of the main window does, once the bet has let
// go of its keys and the lent keys are back. The real program under Xvfb,
// a fake table, a keyboard under lt, whose digits the bet lends keys for.
#include "hud_support.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <set>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

// A client of the test's own on the run's display.
class Look {
public:
    explicit Look(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) throw std::runtime_error("no display " + display);
        int op = 0, err = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(d_, &op, &xkb_event_, &err, &major, &minor);
        XkbSelectEvents(d_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        XSync(d_, False);
    }
    ~Look() { XCloseDisplay(d_); }
    Display* get() const { return d_; }

    // Key codes that carry no keysym.
    std::set<int> empty_codes() { return vm::test::empty_codes(d_); }
    // The key codes down, whoever pressed them.
    std::vector<int> keys_down() { return vm::test::keys_down(d_); }
    // Changes of the keyboard's map since the last call.
    int map_changes() {
        XSync(d_, False);
        int n = 0;
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == xkb_event_ && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbMapNotify) ++n;
        }
        return n;
    }

private:
    Display* d_;
    int xkb_event_ = 0;
};

// Starts a bet of `amount` big blinds through the main page and returns at
// once: the reply may never come.
void start_bet(HudRun& run, const FakeTable& table, const std::string& amount) {
    const json args = {{"label", table.label()}, {"amount", amount}};
    run.main_page().evaluate("(() => { window.__vm.then(t => t.invoke(\"input_bet_big_blinds\", " + args.dump() +
                             ")); return 1; })()");
}

long ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Twenty runs, SIGTERM 0 to 150 ms into a bet under lt: wherever it lands
// (before the lend, between the lend and the click, inside Control+a or
// Home and Shift+End, among the digits), the program exits with 0 within
// about 1.5 s, no key is down and every key code that was spare is spare
// again.
TEST(HudBetStoppedBySignal, SigtermAtAnyMomentOfABetLeavesNoKeyDownAndNoLentKey) {
    constexpr int kRuns = 20;
    std::vector<double> exits;
    int lent_before_signal = 0, typed_some = 0;
    for (int i = 0; i < kRuns; ++i) {
        const int delay = i * 150 / (kRuns - 1);
        SCOPED_TRACE("SIGTERM " + std::to_string(delay) + " ms into the bet");
        HudRun run({.compositor = false});
        vm::test::set_keyboard(run.display(), {.layouts = "lt"});
        ASSERT_EQ(vm::test::keyboard_differs(run.display(), {.layouts = "lt"}), "");
        auto table = run.open_table({.x = 100, .y = 50});
        table->commands({bet_box_at(builtin_bet_input())});
        ASSERT_EQ(run.start_monitoring(), ok());
        ASSERT_TRUE(listed(run, table->label())) << said(run);
        Look look(run.display());
        const std::set<int> spare = look.empty_codes();
        (void)look.map_changes();

        const std::string amount = i % 2 ? "12.5" : "0.06";
        start_bet(run, *table, amount);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const int lent = look.map_changes();
        const auto signalled = Clock::now();
        ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        const auto exit = run.run().child->wait_for_exit(5s);
        const long took = ms_since(signalled);
        ASSERT_TRUE(exit) << "still running 5 s after SIGTERM";
        EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code;
        EXPECT_EQ(exit->code, 0);
        EXPECT_LT(took, 1500);
        exits.push_back(double(took));
        lent_before_signal += lent > 0;

        EXPECT_EQ(look.keys_down(), std::vector<int>{}) << "a key of the bet is still down";
        EXPECT_EQ(look.empty_codes(), spare) << "a lent key is still in the map";
        const std::string box = table->box_text();
        typed_some += box != "999";
        // The old content, or the amount's own characters as far as the bet got.
        EXPECT_TRUE(box == "999" || (!box.empty() && amount.rfind(box, 0) == 0)) << "the box holds \"" << box << "\"";
        // What the user sees once the program has gone: the table as the
        // bet left it, no HUD.
        if (i == kRuns - 1)
            std::system(("DISPLAY=" + run.display() + " import -window root /tmp/bet_signal_after_exit.png").c_str());
        std::cout << "[signal] " << delay << " ms into the bet: exit " << took << " ms after SIGTERM, "
                  << (lent ? "keys lent before it" : "nothing lent before it") << ", box \"" << box << "\""
                  << std::endl;
    }
    std::cout << "[signal] exit after SIGTERM: median " << percentile(exits, 50) << " ms, p95 "
              << percentile(exits, 95) << " ms, max " << percentile(exits, 100) << " ms; " << lent_before_signal
              << " of " << kRuns << " runs had keys lent before the signal, " << typed_some
              << " had typed into the box" << std::endl;
    // The later signals come after the lend.
    EXPECT_GE(lent_before_signal, kRuns / 2);
}

// The bet cannot let go: another program holds the X server, so the bet's
// next request waits. The end waits for it; a second signal ends the
// program at once, whatever its threads wait for.
TEST(HudBetStoppedBySignal, ASecondSignalDuringTheWaitEndsTheProgramAtOnce) {
    HudRun run({.compositor = false});
    vm::test::set_keyboard(run.display(), {.layouts = "lt"});
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, table->label())) << said(run);
    Look look(run.display());
    start_bet(run, *table, "12.5");
    std::this_thread::sleep_for(60ms);
    XGrabServer(look.get());
    XSync(look.get(), False);
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(run.run().child->wait_for_exit(0ms)) << "the end did not wait for the bet";
    const auto second = Clock::now();
    ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
    const auto exit = run.run().child->wait_for_exit(5s);
    const long took = ms_since(second);
    XUngrabServer(look.get());
    XSync(look.get(), False);
    ASSERT_TRUE(exit) << "still running 5 s after the second signal";
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 128 + SIGINT);
    EXPECT_LT(took, 500);
    std::cout << "[signal] second signal: exit " << took << " ms after it; keys down after: "
              << look.keys_down().size() << std::endl;
    // What a program ended at once leaves down is let go here, for the display's next user.
    for (int kc : look.keys_down()) XTestFakeKeyEvent(look.get(), kc, False, CurrentTime);
    XSync(look.get(), False);
}

// Without a bet the end comes at once: SIGINT (Control+C in a terminal),
// SIGHUP (the terminal closed) and SIGTERM all end the program with 0; a
// SIGHUP the program was started to ignore (nohup) is ignored.
TEST(HudBetStoppedBySignal, EachSignalEndsAnIdleProgramWithZero) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        HudRun run({.compositor = false});
        ASSERT_EQ(run.start_monitoring(), ok());
        const auto signalled = Clock::now();
        ASSERT_EQ(::kill(run.pid(), number), 0);
        const auto exit = run.run().child->wait_for_exit(5s);
        const long took = ms_since(signalled);
        ASSERT_TRUE(exit);
        EXPECT_TRUE(exit->exited) << "ended by signal " << exit->code;
        EXPECT_EQ(exit->code, 0);
        EXPECT_LT(took, 1500);
        std::cout << "[signal] idle, signal " << number << ": exit " << took << " ms after it" << std::endl;
    }
    // Started under nohup: the terminal's hang-up stays ignored.
    struct sigaction ignore{}, before{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    HudRun run({.compositor = false});
    ASSERT_EQ(::sigaction(SIGHUP, &before, nullptr), 0);
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_EQ(::kill(run.pid(), SIGHUP), 0);
    EXPECT_FALSE(run.run().child->wait_for_exit(1s)) << "a hang-up the program was started to ignore ended it";
    EXPECT_EQ(run.start_monitoring(), ok());
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    const auto exit = run.run().child->wait_for_exit(5s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
}

}  // namespace
}  // namespace hud
