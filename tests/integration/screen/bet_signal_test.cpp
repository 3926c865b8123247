// A signal that ends the program in the middle of a bet. The program's own
// signal path is installed in this process; SIGTERM is raised from inside
// one of the bet's held steps, and the pipe is served as the program's main
// thread serves it. The bet stops at its next step, lets go of what it
// holds, the lent keys go back and only then is the exit asked for.
#include "fake_table/fake_table_process.h"
#include "platform/platform.h"
#include "screen_reader/bet_typing.h"
#include "startup/exit_signals.h"
#include "util/shutdown.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <poll.h>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include "platform/x11/x11_platform.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::x11::HeldStep;
using test::FakeTableProcess;

using test::empty_codes;
using test::keys_down;

bool key_down(Display* d, KeySym sym) {
    char keys[32] = {};
    XQueryKeymap(d, keys);
    const KeyCode kc = XKeysymToKeycode(d, sym);
    return kc && ((keys[kc / 8] >> (kc % 8)) & 1);
}

// What the display looked like when the exit was asked for.
struct AtExit {
    std::mutex m;
    int code = -1;
    Clock::time_point at{};
    std::vector<int> down;
    std::set<int> empty;
};

TEST(BetStoppedBySignal, TheBetLetsGoAndTheLentKeysGoBackBeforeTheExit) {
    const std::string display = std::getenv("DISPLAY");
    auto pipe = install_exit_signals();
    ASSERT_TRUE(pipe) << pipe.error();
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_TRUE(d);
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    table.command("move 100 50");
    const std::string stopped = "Bet stopped: the program is ending while betting on table window " +
                                std::to_string(table.window_id()) + "; nothing was typed";

    // Where the signal comes: `at` is asked at every moment of every held
    // step and says when it is the one (on the bet's held connection).
    struct Case {
        const char* what;
        test::KeyboardSetting keyboard;
        const char* amount;
        std::function<bool(HeldStep, Display*)> at;
        bool lends;  // keys are lent before the signal
    } cases[] = {
        // Home, then Shift held across End (after Control+a where a layout has a).
        {"gr: Shift held for End", {.layouts = "gr"}, "12.5",
         [](HeldStep s, Display* dpy) { return s == HeldStep::after_hold_reads && key_down(dpy, XK_Shift_L); }, false},
        {"ru: Shift held for End", {.layouts = "ru"}, "0.06",
         [](HeldStep s, Display* dpy) { return s == HeldStep::after_hold_reads && key_down(dpy, XK_Shift_L); }, false},
        {"us: Shift held for End", {.layouts = "us"}, "12.5",
         [](HeldStep s, Display* dpy) { return s == HeldStep::after_hold_reads && key_down(dpy, XK_Shift_L); }, false},
        // The first held step after the lending is the move to the bet point.
        {"us: right after a Cyrillic letter's lend", {.layouts = "us"}, "12ж",
         [](HeldStep s, Display*) { return s == HeldStep::before_checks; }, true},
        {"lt: right after the digits' lend (no level shift)", {.layouts = "lt"}, "0.06",
         [](HeldStep s, Display*) { return s == HeldStep::before_checks; }, true},
        {"th: right after the digits' lend", {.layouts = "th"}, "0.06",
         [](HeldStep s, Display*) { return s == HeldStep::before_checks; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::set_keyboard(display, c.keyboard);
        ASSERT_EQ(test::keyboard_differs(display, c.keyboard), "");
        table.command("reset");
        const std::size_t from = table.line_count();
        const std::set<int> empty_before = empty_codes(d);

        auto at_exit = std::make_shared<AtExit>();
        ExitOnSignal::Options options;
        options.exit_request = [at_exit, name = display](int code) {
            Display* look = XOpenDisplay(name.c_str());
            std::lock_guard lock(at_exit->m);
            at_exit->at = Clock::now();
            if (look) {
                at_exit->down = keys_down(look);
                at_exit->empty = empty_codes(look);
                XCloseDisplay(look);
            }
            at_exit->code = code;
        };
        options.end_now = [](int code) { ADD_FAILURE() << "ended at once with " << code; };
        ExitOnSignal on_signal(*pipe, std::move(options));

        std::atomic<bool> raised{false};
        Clock::time_point raised_at{};
        std::set<int> empty_at_signal;
        BetTypingPlatform p = default_bet_typing_platform();
        p.input_simulator = [&] {
            return platform::x11::make_input_simulator([&](HeldStep s, Display* dpy) {
                if (raised.load() || !c.at(s, dpy)) return;
                empty_at_signal = empty_codes(dpy);
                raised = true;
                raised_at = Clock::now();
                ASSERT_EQ(::raise(SIGTERM), 0);
                // The main thread reads the pipe meanwhile: the step goes
                // on only once the stop has been asked for, as when the
                // signal comes right before the step's last look.
                const auto until = Clock::now() + 3s;
                while (!platform::input_stopped() && Clock::now() < until) std::this_thread::sleep_for(1ms);
            });
        };
        Result<void> r = Ok{};
        std::thread bet([&] { r = type_bet_amount(table.pid(), table.window_id(), 500, 630, c.amount, p); });

        // The program's main thread: woken by the pipe.
        pollfd wake{*pipe, POLLIN, 0};
        const bool woken = ::poll(&wake, 1, 10000) == 1;
        if (woken) on_signal.on_readable();
        bet.join();
        ASSERT_TRUE(raised.load()) << "the bet never reached the moment";
        ASSERT_TRUE(woken);
        const auto until = Clock::now() + 3s;
        while (Clock::now() < until) {
            {
                std::lock_guard lock(at_exit->m);
                if (at_exit->code >= 0) break;
            }
            std::this_thread::sleep_for(2ms);
        }

        ASSERT_FALSE(r) << "\"ok\" with the box at \"" << table.box_text() << "\"";
        EXPECT_EQ(r.error(), stopped);
        EXPECT_TRUE(SHUTDOWN_REQUESTED.load());
        {
            std::lock_guard lock(at_exit->m);
            ASSERT_EQ(at_exit->code, 0) << "no exit asked for";
            EXPECT_EQ(at_exit->down, std::vector<int>{}) << "a key was still down at the exit";
            EXPECT_EQ(at_exit->empty, empty_before) << "a lent key was still in the map at the exit";
            std::cout << "[signal] " << c.what << ": exit asked "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(at_exit->at - raised_at).count()
                      << " ms after the signal" << std::endl;
        }
        if (c.lends) {
            EXPECT_LT(empty_at_signal.size(), empty_before.size()) << "nothing was lent before the signal";
        }
        EXPECT_EQ(keys_down(d), std::vector<int>{});
        EXPECT_EQ(empty_codes(d), empty_before);
        // Nothing went into the box, and no key came after the stop.
        EXPECT_EQ(table.box_text(), "999");
        for (const auto& line : table.input_lines(from)) EXPECT_EQ(line.rfind("text ", 0), std::string::npos) << line;

        // The next case starts as the program does.
        platform::resume_input();
        SHUTDOWN_REQUESTED.store(false);
    }
    test::set_keyboard(display, {});
    XCloseDisplay(d);
}

}  // namespace
}  // namespace vm
