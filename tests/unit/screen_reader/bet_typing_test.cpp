#include "platform/fake/fake_platform.h"
#include "screen_reader/bet_typing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <thread>

namespace vm {
namespace {

using platform::fake::FakeDesktop;
using Log = std::vector<std::string>;

struct BetTypingTest : ::testing::Test {
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    BetTypingPlatform platform{
        [this] { return desktop->input_simulator(); }, [this] { return desktop->window_list(); },
        [this] { return desktop->foreground(); },
        [this](std::chrono::milliseconds d) { desktop->record("pause " + std::to_string(d.count())); }};

    void SetUp() override {
        desktop->windows = {{7, "Other", 1, 0, 0, 50, 50}, {42, "Table", 900, 100, 200, 1000, 700}};
        desktop->cursor = {5, 6};
    }
    Result<void> type(int32_t x, int32_t y, const char* text = "12.5", uint32_t window = 42) {
        return type_bet_amount(900, window, x, y, text, platform);
    }
};

// Control+a, then Home and Shift+End: a box that Control+a leaves as it
// was (a plain Win32 edit control) is selected by the second.
TEST_F(BetTypingTest, StepsInOrder) {
    ASSERT_TRUE(type(500, 630));
    EXPECT_EQ(desktop->log_copy(),
              (Log{"cursor", "list", "front 42", "list", "move 600,830", "pause 20", "click", "key_down Control",
                   "key_click A", "key_up Control", "key_click Home", "key_down Shift", "key_click End",
                   "key_up Shift", "pause 20", "type 1", "type 2", "type .", "type 5", "pause 20", "move 5,6"}));
    EXPECT_EQ(desktop->cursor, (platform::Point{5, 6}));
    EXPECT_TRUE(desktop->held_keys().empty());
}

// Where no layout has a, Home and then Shift+End alone select the box's
// text; keys the amount needs lent are lent before the move.
TEST_F(BetTypingTest, WithoutAnAInAnyLayoutHomeAndShiftEndSelectTheText) {
    desktop->layout_has_a = false;
    ASSERT_TRUE(type(500, 630));
    EXPECT_EQ(desktop->log_copy(), (Log{"cursor", "list", "front 42", "list", "move 600,830", "pause 20", "click",
                                        "key_click Home", "key_down Shift", "key_click End", "key_up Shift",
                                        "pause 20", "type 1", "type 2", "type .", "type 5", "pause 20", "move 5,6"}));
    struct Case {
        const char* step;
        const char* error;
    } cases[] = {
        {"key_click Home", "Failed to press Home: BadValue"},
        {"key_down Shift", "Failed to press Shift: BadValue"},
        {"key_click End", "Failed to press End: BadValue"},
        {"key_up Shift", "Failed to release Shift: BadValue"},
        {"lend", "Failed to type text: No free key code for the character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        desktop->log.clear();
        desktop->cursor = {5, 6};
        const std::string error = c.error;
        desktop->failures = {{c.step, error.substr(error.find(": ") + 2)}};
        auto r = type(500, 630);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        const Log log = desktop->log_copy();
        for (const auto& line : log) EXPECT_NE(line.rfind("type", 0), 0u) << line;
        if (c.step == std::string("lend")) {
            EXPECT_EQ(log, (Log{"cursor", "list", "front 42", "list"}));
        }
        EXPECT_TRUE(desktop->held_keys().empty());
    }
}

TEST_F(BetTypingTest, OnlyAMinimisedWindowIsRestored) {
    desktop->windows[1].minimised = true;
    // Restored, the window comes back somewhere else: the click follows it.
    desktop->after_front[42] = {42, "Table", 900, 300, 50, 1000, 700};
    ASSERT_TRUE(type(10, 20));
    Log log = desktop->log_copy();
    EXPECT_EQ(Log(log.begin(), log.begin() + 5), (Log{"cursor", "list", "restore 42", "front 42", "list"}));
    EXPECT_EQ(log[5], "move 310,70");

    desktop->log.clear();
    desktop->windows[0].maximised = true;
    desktop->windows[0].minimised = false;  // the table is first now, maximised
    ASSERT_TRUE(type(10, 20));
    for (const auto& line : desktop->log_copy()) EXPECT_NE(line.rfind("restore", 0), 0u) << line;
}

TEST_F(BetTypingTest, EachFailureStopsTheSequenceWithItsText) {
    struct Case {
        const char* step;  // the fake's failing step; "" for none
        const char* error;
        size_t steps_done;  // log lines before the failure
    } cases[] = {
        {"input", "Failed to initialize input simulator: no XTEST", 0},
        {"cursor", "Failed to get cursor location: no XTEST", 0},
        {"front", "Failed to activate window: BadMatch", 2},
        {"move", "Failed to move mouse: BadValue", 4},
        {"click", "Failed to click: BadValue", 6},
        {"key_down Control", "Failed to press Ctrl: BadValue", 7},
        {"key_click A", "Failed to press A: BadValue", 8},
        {"key_up Control", "Failed to release Ctrl: BadValue", 9},
        {"key_click Home", "Failed to press Home: BadValue", 10},
        {"key_down Shift", "Failed to press Shift: BadValue", 11},
        {"key_click End", "Failed to press End: BadValue", 12},
        {"key_up Shift", "Failed to release Shift: BadValue", 13},
        {"type", "Failed to type text: BadValue", 15},
    };
    // Something left down after the end changes no failure's text.
    desktop->still_down = "mouse button 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        desktop->log.clear();
        desktop->cursor = {5, 6};
        std::string cause = std::string(c.error).substr(std::string(c.error).find(": ") + 2);
        desktop->failures = {{c.step, cause}};
        const int let_go = desktop->let_go_calls;
        auto r = type(500, 630);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        // Every ending with a simulator lets go of the simulated devices.
        EXPECT_EQ(desktop->let_go_calls - let_go, std::string(c.step) == "input" ? 0 : 1);
        Log log = desktop->log_copy();
        // Nothing typed after a failure, and no key left down.
        for (size_t i = c.steps_done; i < log.size(); ++i)
            EXPECT_TRUE(log[i] == "key_up Control" || log[i] == "release Control" || log[i] == "key_up Shift" ||
                        log[i] == "release Shift")
                << log[i];
        EXPECT_TRUE(desktop->held_keys().empty());
    }
    desktop->cursor = {5, 6};
    desktop->failures = {{"move", "x"}};
    EXPECT_FALSE(type(500, 630));
    // A failure after the first move leaves the mouse where it stopped; one at it leaves it alone.
    EXPECT_EQ(desktop->cursor, (platform::Point{5, 6}));
}

// A bet that typed every character yet leaves a button or a key down on
// the simulated devices (a lock that a key's action made) is no "ok": the
// user's next move would drag, and the next bet be refused.
TEST_F(BetTypingTest, AButtonOrKeyStillDownAfterTheBetIsNoOk) {
    struct Case {
        std::optional<std::string> down;
        const char* reply;  // "" for ok
    } cases[] = {
        {std::nullopt, ""},
        {"mouse button 1", "Bet typed, but mouse button 1 is still down after it on table window 42"},
        {"key Shift_L", "Bet typed, but key Shift_L is still down after it on table window 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        desktop->still_down = c.down;
        desktop->cursor = {5, 6};
        auto r = type(500, 630);
        EXPECT_EQ(r ? std::string() : r.error(), c.reply);
        EXPECT_EQ(desktop->cursor, (platform::Point{5, 6}));
    }
}

// Each way the desk stops a bet, before any character or after one went
// in: the reply says why, and whether the box may hold part of the amount.
// A change seen only once a key was sent says so even at the first one.
TEST_F(BetTypingTest, EachStopSaysWhyAndWhetherACharacterWentIn) {
    const std::string on = " while betting on table window 42; ";
    const std::string nothing = "nothing was typed", part = "the bet box may hold part of the amount";
    const std::string held = "Bet stopped: a mouse button or a key is held down" + on;
    const std::string grabbed = "Bet stopped: another program holds the keyboard or the mouse" + on;
    const std::string locked = "Bet stopped: a modifier key is locked (sticky keys)" + on;
    const std::string pressed = "Bet stopped: a mouse button or a key was pressed" + on;
    const std::string layout = "Failed to type text: The keyboard layout changed while the key was sent";
    const std::string ending = "Bet stopped: the program is ending" + on;
    struct Case {
        std::string_view error;
        std::string first, later;  // the reply at the first character, at the second
    } cases[] = {
        {platform::kInputHeld, held + nothing, held + part},
        {platform::kHeldAtSend, held + part, held + part},
        {platform::kInputGrabbed, grabbed + nothing, grabbed + part},
        {platform::kGrabbedAtSend, grabbed + part, grabbed + part},
        {platform::kModifierLocked, locked + nothing, locked + part},
        {platform::kInputPressed, pressed + nothing, pressed + part},
        {platform::kInputStopped, ending + nothing, ending + part},
        {platform::kLayoutChangedAtSend, layout + "; " + part, layout + "; " + part},
        {"The keyboard layout changed while the key was sent", layout, layout + "; " + part},
        {"No free key code for the character", "Failed to type text: No free key code for the character",
         "Failed to type text: No free key code for the character; " + part},
    };
    for (const Case& c : cases) {
        for (const char* at : {"type 1", "type 2"}) {
            SCOPED_TRACE(std::string(c.error) + " at " + at);
            desktop->log.clear();
            desktop->failures = {{at, std::string(c.error)}};
            auto r = type(500, 630);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), at == std::string("type 1") ? c.first : c.later);
        }
    }
    // A click still held back after the wait is another program's hold.
    desktop->failures = {{"click", std::string(platform::kInputGrabbed)}};
    EXPECT_EQ(type(500, 630).error(), grabbed + nothing);
    // The program ending at the move back: every key went in, yet no "ok".
    desktop->cursor = {5, 6};
    desktop->failures = {{"move 5,6", std::string(platform::kInputStopped)}};
    EXPECT_EQ(type(500, 630).error(), ending + part);
}

TEST_F(BetTypingTest, WindowGoneOrPointOutsideSendsNoInput) {
    struct Case {
        const char* name;
        uint32_t window;
        int32_t x, y;
        const char* error;
    } cases[] = {
        {"a window that is gone", 99, 10, 10, "Window not found for PID 900"},
        {"left of the window", 42, -1, 10, "Bet point outside the table window"},
        {"above the window", 42, 10, -1, "Bet point outside the table window"},
        {"on the right edge", 42, 1000, 10, "Bet point outside the table window"},
        {"on the bottom edge", 42, 10, 700, "Bet point outside the table window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->log.clear();
        auto r = type(c.x, c.y, "12.5", c.window);
        EXPECT_EQ(r.error(), c.error);
        for (const auto& line : desktop->log_copy())
            EXPECT_TRUE(line == "cursor" || line == "list" || line.rfind("front", 0) == 0) << line;
        EXPECT_EQ(desktop->cursor, (platform::Point{5, 6}));
    }
    desktop->log.clear();
    EXPECT_TRUE(type(999, 699));
}

TEST_F(BetTypingTest, ConcurrentBetsRunOneAfterTheOther) {
    std::vector<std::thread> threads;
    for (const char* text : {"1.25", "333", "40.5", "0.02"})
        threads.emplace_back([this, text] { EXPECT_TRUE(type(500, 630, text)); });
    for (auto& t : threads) t.join();
    // Four whole sequences, one after the other: each from its cursor read
    // to its move back, its characters together.
    Log log = desktop->log_copy();
    std::multiset<std::string> texts;
    size_t at = 0;
    for (int seq = 0; seq < 4; ++seq) {
        ASSERT_LT(at, log.size());
        EXPECT_EQ(log[at], "cursor");
        size_t end = at;
        while (end < log.size() && log[end] != "move 5,6") ++end;
        ASSERT_LT(end, log.size());
        std::string typed;
        for (size_t i = at; i < end; ++i) {
            EXPECT_TRUE(i == at || log[i] != "cursor") << "sequences mixed at " << i;
            if (log[i].rfind("type ", 0) == 0) typed += log[i].substr(5);
        }
        texts.insert(typed);
        at = end + 1;
    }
    EXPECT_EQ(at, log.size());
    EXPECT_EQ(texts, (std::multiset<std::string>{"1.25", "333", "40.5", "0.02"}));
}

// Table A (42) lies over window B (7) at the same place; at the Nth input
// event the world changes. A table that stops taking the input gets nothing
// more and the reply says why; a pointer the user moves is put back on the
// bet point; Control and Shift are always let go.
TEST_F(BetTypingTest, EachChangeAtAnyEventGetsItsReplyAndNoFurtherKey) {
    // move, click, Control down, a, Control up, Home, Shift down, End,
    // Shift up, four characters, move back.
    constexpr int kEvents = 14;
    constexpr int kFirstCharacter = 9;
    const std::string gone = "Table window 42 is no longer open";
    const std::string focus = "Bet stopped: table window 42 lost the keyboard focus; the bet box may hold part of the amount";
    const std::string covered = "Bet stopped: the bet point of table window 42 is covered by another window; ";
    const std::string held = "Bet stopped: a mouse button or a key is held down while betting on table window 42; ";
    struct Change {
        const char* name;
        std::function<void(FakeDesktop&)> apply;  // called with the desktop's lock held
        // The reply for a change before event n; empty: the bet is made.
        std::function<std::string(int n)> reply;
        int first_checked = 0;  // the first event that needs what the change takes
    } changes[] = {
        {"the client ends", [](FakeDesktop& d) { std::erase_if(d.windows, [](auto& w) { return w.id == 42; }); },
         // Gone at the move back: it may never have read its keys.
         [&](int n) { return n < kEvents ? gone : ""; }},
        {"another window under the id",
         [](FakeDesktop& d) {
             for (auto& w : d.windows)
                 if (w.id == 42) w.generation = 2;
         },
         [&](int n) { return n < kEvents ? gone : ""; }},
        // Lost after the last key, the focus took nothing from the bet.
        {"the focus goes elsewhere", [](FakeDesktop& d) { d.focus = 7; },
         [&](int n) { return n < kEvents - 1 ? focus : ""; }, 2},
        {"a window comes over the point",
         [](FakeDesktop& d) {
             auto b = std::find_if(d.windows.begin(), d.windows.end(), [](auto& w) { return w.id == 7; });
             platform::WindowInfo moved = *b;
             d.windows.erase(b);
             d.windows.insert(d.windows.begin(), moved);
         },
         [&](int n) {
             if (n >= kEvents - 1) return std::string();
             return covered + (n <= kFirstCharacter ? "nothing was typed" : "the bet box may hold part of the amount");
         },
         1},
        // Held once the bet stopped waiting for the hand: the move back,
        // which goes elsewhere, is no drag of the bet's.
        {"the user holds a button or a key", [](FakeDesktop& d) { d.user_holds = true; },
         [&](int n) {
             if (n >= kEvents - 1) return std::string();
             return held + (n <= kFirstCharacter ? "nothing was typed" : "the bet box may hold part of the amount");
         }},
        {"the user moves the pointer off the table", [](FakeDesktop& d) { d.cursor = {1500, 20}; },
         [](int) { return std::string(); }},
        {"the user moves the pointer within the table", [](FakeDesktop& d) { d.cursor = {640, 870}; },
         [](int) { return std::string(); }},
    };
    for (const auto& change : changes) {
        for (int n = 0; n <= kEvents; ++n) {
            SCOPED_TRACE(std::string(change.name) + " at event " + std::to_string(n));
            desktop->log.clear();
            desktop->cursor = {5, 6};
            desktop->focus.reset();
            desktop->user_holds = false;
            desktop->input_events = 0;
            desktop->windows = {{42, "NLH Table", 900, 100, 200, 1000, 700, false, false, 1},
                                {7, "NLH Other", 901, 100, 200, 1000, 700, false, false, 1}};
            auto change_at = n;
            desktop->before_input = [&, change_at](FakeDesktop& d, int event) {
                if (event != change_at) return;
                std::lock_guard lock(d.mutex);
                change.apply(d);
            };
            auto r = type_bet_amount(900, platform::InputTarget{42, 1, std::nullopt}, 500, 630, "12.5", platform);
            desktop->before_input = nullptr;
            const Log log = desktop->log_copy();
            size_t typed = 0;
            for (const auto& line : log) typed += line.rfind("type ", 0) == 0;
            // Every click and key found the pointer on the bet point.
            platform::Point at{5, 6};
            for (const auto& line : log) {
                if (line.rfind("move ", 0) == 0 || line.rfind("put back ", 0) == 0) {
                    const auto comma = line.find(',');
                    const auto space = line.rfind(' ', comma);
                    at = {std::stoi(line.substr(space + 1, comma - space - 1)), std::stoi(line.substr(comma + 1))};
                }
                if (line == "click" || line.rfind("key_down", 0) == 0 || line.rfind("key_click", 0) == 0 ||
                    line.rfind("type ", 0) == 0) {
                    EXPECT_EQ(at, (platform::Point{600, 830})) << line;
                }
            }
            const std::string expected = change.reply(n);
            if (expected.empty()) {
                EXPECT_TRUE(r) << r.error();
                EXPECT_EQ(typed, 4u);
                EXPECT_EQ(desktop->cursor, (platform::Point{5, 6}));
                continue;
            }
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), expected);
            // Events before the change went out; from the change on, only
            // releases and moves of the mouse, which type nothing.
            std::vector<std::string> inputs;
            for (const auto& line : log)
                if (line.rfind("move", 0) == 0 || line == "click" || line.rfind("key_", 0) == 0 ||
                    line.rfind("type ", 0) == 0)
                    inputs.push_back(line);
            for (size_t i = size_t(std::max(n, change.first_checked)); i < inputs.size(); ++i)
                EXPECT_TRUE(inputs[i] == "key_up Control" || inputs[i] == "key_up Shift" ||
                            inputs[i].rfind("move", 0) == 0)
                    << inputs[i];
            EXPECT_TRUE(desktop->held_keys().empty());
        }
    }
}

// The user holds a button or a key as the bet starts: the bet waits for the
// hand before it moves the mouse, and once let go goes on as ever; held on,
// it sends nothing and says why.
TEST_F(BetTypingTest, AButtonOrKeyHeldAsTheBetStartsIsWaitedFor) {
    for (const bool lets_go : {true, false}) {
        SCOPED_TRACE(lets_go ? "let go" : "held on");
        desktop->log.clear();
        desktop->cursor = {5, 6};
        desktop->user_holds = true;
        desktop->user_lets_go = lets_go;
        auto r = type(500, 630);
        const Log log = desktop->log_copy();
        if (lets_go) {
            ASSERT_TRUE(r) << r.error();
            ASSERT_GE(log.size(), 6u);
            EXPECT_EQ(Log(log.begin(), log.begin() + 6),
                      (Log{"cursor", "list", "front 42", "list", "wait 500", "move 600,830"}));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(),
                      "Bet stopped: a mouse button or a key is held down while betting on table window 42; nothing "
                      "was typed");
            EXPECT_EQ(log, (Log{"cursor", "list", "front 42", "list", "wait 500"}));
            EXPECT_EQ(desktop->cursor, (platform::Point{5, 6}));
        }
        EXPECT_TRUE(desktop->held_keys().empty());
    }
}

// The user's hand moves the pointer between the click's press and release:
// the click may have missed the bet box, so no key follows.
TEST_F(BetTypingTest, APointerMovedDuringTheClickStopsTheBetBeforeAnyKey) {
    for (const platform::Point to : {platform::Point{601, 830}, platform::Point{1500, 20}}) {
        SCOPED_TRACE(std::to_string(to.x) + "," + std::to_string(to.y));
        desktop->log.clear();
        desktop->mid_click = [to](FakeDesktop& d) {
            std::lock_guard lock(d.mutex);
            d.cursor = to;
        };
        auto r = type(500, 630);
        desktop->mid_click = nullptr;
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Bet stopped: the pointer moved during the click on table window 42; nothing was typed");
        const Log log = desktop->log_copy();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "click");
        EXPECT_EQ(desktop->cursor, to);  // left where the sequence stopped
    }
    desktop->log.clear();
    EXPECT_TRUE(type(500, 630));
}

TEST_F(BetTypingTest, AnotherWindowUnderTheTablesIdGetsNoInputAtAll) {
    desktop->windows[1].generation = 8;
    auto r = type_bet_amount(900, platform::InputTarget{42, 7, std::nullopt}, 500, 630, "12.5", platform);
    EXPECT_EQ(r.error(), "Table window 42 is no longer open");
    EXPECT_EQ(desktop->log_copy(), (Log{"cursor", "list"}));
    desktop->log.clear();
    EXPECT_TRUE(type_bet_amount(900, platform::InputTarget{42, 8, std::nullopt}, 500, 630, "12.5", platform));
}

}  // namespace
}  // namespace vm
