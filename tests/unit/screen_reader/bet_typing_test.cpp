#include "platform/fake/fake_platform.h"
#include "screen_reader/bet_typing.h"

#include <gtest/gtest.h>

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

TEST_F(BetTypingTest, StepsInOrder) {
    ASSERT_TRUE(type(500, 630));
    EXPECT_EQ(desktop->log_copy(), (Log{"cursor", "list", "front 42", "list", "move 600,830", "pause 20", "click",
                                        "key_down Control", "key_click A", "key_up Control", "pause 20",
                                        "type 12.5", "pause 20", "move 5,6"}));
    EXPECT_EQ(desktop->cursor, (platform::Point{5, 6}));
    EXPECT_TRUE(desktop->held_keys().empty());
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
        {"type", "Failed to type text: BadValue", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        desktop->log.clear();
        desktop->cursor = {5, 6};
        std::string cause = std::string(c.error).substr(std::string(c.error).find(": ") + 2);
        desktop->failures = {{c.step, cause}};
        auto r = type(500, 630);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        Log log = desktop->log_copy();
        // Nothing typed after a failure, and no key left down.
        for (size_t i = c.steps_done; i < log.size(); ++i)
            EXPECT_TRUE(log[i] == "key_up Control" || log[i] == "release Control") << log[i];
        EXPECT_TRUE(desktop->held_keys().empty());
    }
    desktop->cursor = {5, 6};
    desktop->failures = {{"move", "x"}};
    EXPECT_FALSE(type(500, 630));
    // A failure after the first move leaves the mouse where it stopped; one at it leaves it alone.
    EXPECT_EQ(desktop->cursor, (platform::Point{5, 6}));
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
    Log log = desktop->log_copy();
    ASSERT_EQ(log.size(), 4u * 14);
    for (size_t seq = 0; seq < 4; ++seq) {
        EXPECT_EQ(log[seq * 14], "cursor");
        EXPECT_EQ(log[seq * 14 + 11].rfind("type ", 0), 0u);
        EXPECT_EQ(log[seq * 14 + 13], "move 5,6");
    }
}

}  // namespace
}  // namespace vm
