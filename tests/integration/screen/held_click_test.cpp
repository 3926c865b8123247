// A window manager that takes clicks to focus a window holds each click on
// it (a passive grab with the pointer frozen) until it has looked at it.
// One busy with something else lets the click through late: openbox grabs
// its key bindings again after every change of the keyboard's map, and the
// keys a bet lends are one change each, so a bet's own click waited
// 250-400 ms for it. Here a client of the test's own holds the click on the
// fake table for as long as a case says.
#include "fake_table/fake_table_process.h"
#include "screen_reader/bet_typing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>
#include <poll.h>

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::FakeTableProcess;

// Holds every left click on `window` for `hold`, then lets it through to
// the window (ReplayPointer), as a window manager does once it has looked.
class ClickHolder {
public:
    ClickHolder(unsigned long window, std::chrono::milliseconds hold) : d_(XOpenDisplay(nullptr)) {
        if (!d_) throw std::runtime_error("no display");
        XGrabButton(d_, Button1, AnyModifier, window, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None,
                    None);
        XSync(d_, False);
        thread_ = std::thread([this, hold] {
            while (!stop_) {
                if (!XPending(d_)) {
                    pollfd p{ConnectionNumber(d_), POLLIN, 0};
                    ::poll(&p, 1, 20);
                    continue;
                }
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type != ButtonPress) continue;
                std::this_thread::sleep_for(hold);
                XAllowEvents(d_, ReplayPointer, CurrentTime);
                XSync(d_, False);
                ++held_;
            }
        });
    }
    ~ClickHolder() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(d_);
    }
    int held() const { return held_; }

private:
    Display* d_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> held_{0};
};

// A click held for less than the bet's half-second wait is waited for and
// the bet goes in whole; one held longer stops the bet before any key, and
// the click that comes through at last types nothing.
TEST(HeldClick, AClickThatAWindowManagerLetsThroughWithinHalfASecondIsWaitedFor) {
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    table.command("move 100 50");
    (void)table.state();
    const std::string id = std::to_string(table.window_id());
    struct Case {
        std::chrono::milliseconds hold;
        bool lands;
    } cases[] = {{0ms, true}, {150ms, true}, {380ms, true}, {900ms, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("held " + std::to_string(c.hold.count()) + " ms");
        table.command("reset");
        const std::size_t from = table.line_count();
        ClickHolder holder(table.window_id(), c.hold);
        const auto r = type_bet_amount(table.pid(), table.window_id(), 500, 630, "12.5");
        std::this_thread::sleep_for(c.hold + 100ms);  // the click let through at last
        EXPECT_EQ(holder.held(), 1);
        if (c.lands) {
            EXPECT_TRUE(r) << r.error();
            EXPECT_EQ(table.box_text(), "12.5");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Bet stopped: another program holds the keyboard or the mouse while betting on "
                                 "table window " + id + "; nothing was typed");
            EXPECT_EQ(table.box_text(), "999");
            EXPECT_EQ(table.lines_with("key ", from).size(), 0u);
        }
    }
}

}  // namespace
}  // namespace vm
