// A bet while the user's hand is on the mouse: the pointer moved by another
// X client in small steps at moments spread over the whole bet, a table that
// ends in the middle of the keys while the pointer lies on another window,
// and a bet point covered by the bet-size window. The real program, fake
// tables on a private display, and openbox where the case needs a window
// manager.
#include "hud_support.h"
#include "xvfb/keyboard.h"
#include "xvfb/openbox.h"

#include "hud/table_config/default_layout.h"
#include "hud/table_config/layout_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desk_hand.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

// The built-in bet point in window pixels, as the fake reports its clicks.
std::pair<int, int> bet_point() {
    const vm::Coordinates c = vm::default_table_layout().bet_input_position;
    return {int(c.x_position * 1000), int(c.y_position * 700)};
}

// Where the one 1000 x 700 window (the table, and the HUD over it) stands
// on the screen once it stands still.
std::optional<std::pair<int, int>> origin_of(const std::string& display) {
    std::optional<std::pair<int, int>> last;
    int still = 0;
    for (int i = 0; i < 400 && still < 5; ++i) {
        std::optional<std::pair<int, int>> now;
        for (const auto& w : e2e::x_windows(display))
            if (w.viewable && w.width == 1000 && w.height == 700) now = std::pair{w.x, w.y};
        still = now && now == last ? still + 1 : 0;
        last = now;
        std::this_thread::sleep_for(10ms);
    }
    return still >= 5 ? last : std::nullopt;
}

// ---- the pointer moved while the bet is typed ----------------------------------

// Forty bets of "1234" into one table; at a moment from 0 to 95 ms into each,
// the user's pointer drifts in ten small steps, a little within the table or
// off its lower edge. Every bet goes in whole, clicked at the bet point: the
// bet puts the pointer back where it needs it.
void bets_with_the_pointer_moved(const vm::test::KeyboardSetting& keyboard, const std::string& amount) {
    HudRun run;
    vm::test::set_keyboard(run.display(), keyboard);
    ASSERT_EQ(vm::test::keyboard_differs(run.display(), keyboard), "") << "the layout did not take";
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, table->label()));
    const auto origin = origin_of(run.display());
    ASSERT_TRUE(origin);
    DeskHand hand(run.display());
    const auto [px, py] = bet_point();
    int made = 0, moved_off = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const bool off = trial % 2 == 1;
        const int delay_ms = (trial / 2) * 5;
        SCOPED_TRACE(std::string(off ? "off the table" : "within the table") + ", " + std::to_string(delay_ms) +
                     " ms into the bet");
        table->command("reset");
        // The user's pointer rests on the table near the bet box.
        hand.move_to(origin->first + px - 120, origin->second + py - 60);
        const std::size_t from = table->line_count();
        const auto start = Clock::now();
        std::atomic<bool> left_table{false};
        std::thread mover([&] {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(delay_ms));
            // Off: down past the table's lower edge, 62 px below the bet point.
            if (off) {
                const auto [x, y] = hand.where();
                hand.drift(0, origin->second + 700 + 30 - y);
            } else {
                hand.drift(-40, -30);
            }
            const auto [x, y] = hand.where();
            left_table = y >= origin->second + 700;
        });
        const json reply = run.invoke("input_bet_big_blinds", {{"label", table->label()}, {"amount", amount}});
        mover.join();
        (void)table->state();
        const auto clicks = table->lines_with("click ", from);
        std::vector<std::string> click_lines;
        for (const auto& c : clicks) click_lines.push_back(c.text);
        EXPECT_EQ(reply, ok());
        EXPECT_EQ(table->box_text(), amount) << reply;
        EXPECT_EQ(click_lines, std::vector<std::string>{click_at_bet_point()});
        for (const auto& k : table->lines_with("key ", from)) EXPECT_NE(k.text.find("box=1"), std::string::npos) << k.text;
        made += reply == ok() && table->box_text() == amount;
        moved_off += left_table;
    }
    std::cout << "[hand] bets made whole: " << made << " of 40; the pointer ended off the table in " << moved_off
              << std::endl;
    EXPECT_GE(moved_off, 10);
}

TEST(HudBetsUnderTheHand, APointerMovedDuringTheBetNeitherMisplacesTheClickNorRefusesTheBet) {
    bets_with_the_pointer_moved({}, "1234");
}

// ---- a button or a key the user holds as the bet starts -------------------------

// The user's own button or key is down as the bet starts: a double click's
// second press on another window W, Shift or Ctrl held (by another client,
// as the user's device), W holding the focus and recording every click, key
// and motion it gets. Let go 400 ms into the hold, the bet waits and is
// typed whole once it is; held on, it types nothing and says why. Either
// way W gets nothing of the bet.
TEST(HudBetsUnderTheHand, AButtonOrKeyTheUserHoldsHoldsTheBetBackUntilLetGo) {
    HudRun run;
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands({bet_box_at(builtin_bet_input())});
    auto w = run.open_table({.title = "Notes", .width = 400, .height = 300, .x = 1150, .y = 50, .report_pointer = true});
    w->command("move 1150 50");
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, table->label())) << said(run);
    DeskHand hand(run.display());
    const std::string held = "Bet stopped: a mouse button or a key is held down while betting on table window " +
                             std::to_string(table->window_id()) + "; nothing was typed";
    struct Case {
        const char* what;
        std::function<void(DeskHand&, bool)> hold;
        std::vector<std::string> own;  // what W gets of the user's hand itself
    } cases[] = {
        {"button 1 over W", [](DeskHand& h, bool down) { h.button(down); },
         {"click x=200 y=150 button=1 box=0", "release x=200 y=150 button=1"}},
        {"Shift", [](DeskHand& h, bool down) { h.key(XK_Shift_L, down); }, {"key Shift_L box=0"}},
        {"Ctrl", [](DeskHand& h, bool down) { h.key(XK_Control_L, down); }, {"key Control_L box=0"}},
    };
    for (const Case& c : cases) {
        for (const bool let_go : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (let_go ? " let go after 400 ms" : " held on"));
            table->command("reset");
            hand.move_to(1150 + 200, 50 + 150);
            hand.focus(w->window_id());
            (void)w->state();
            const std::size_t from = table->line_count(), from_w = w->line_count();
            c.hold(hand, true);
            const auto pressed = Clock::now();
            Clock::time_point released{};
            std::thread hand_off([&] {
                if (!let_go) return;
                std::this_thread::sleep_until(pressed + 400ms);
                released = Clock::now();
                c.hold(hand, false);
            });
            const json reply = run.invoke("input_bet_big_blinds", {{"label", table->label()}, {"amount", "12.5"}});
            hand_off.join();
            const auto replied = Clock::now();
            if (!let_go) {
                EXPECT_EQ(hand.where(), (std::pair{1150 + 200, 50 + 150})) << "the pointer left W";
                std::this_thread::sleep_until(pressed + 800ms);
                c.hold(hand, false);
            }
            std::cout << "[hand] " << c.what << (let_go ? " let go after 400 ms" : " held on") << ": reply "
                      << reply.dump() << " after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(replied - pressed).count() << " ms"
                      << std::endl;
            (void)w->state();
            std::vector<std::string> into_w;
            for (const auto& l : w->lines()) into_w.push_back(l.text);
            into_w.erase(into_w.begin(), into_w.begin() + std::ptrdiff_t(from_w));
            std::erase_if(into_w, [](const std::string& l) {
                return l.rfind("click ", 0) != 0 && l.rfind("release ", 0) != 0 && l.rfind("motion ", 0) != 0 &&
                       l.rfind("key ", 0) != 0 && l != "select all" && l.rfind("text ", 0) != 0;
            });
            // Made, the bet puts the pointer back where the user left it.
            std::vector<std::string> own = c.own;
            if (let_go) own.push_back("motion x=200 y=150");
            EXPECT_EQ(into_w, own);
            if (let_go) {
                EXPECT_EQ(reply, ok());
                EXPECT_EQ(table->box_text(), "12.5");
                EXPECT_EQ(table->input_lines(from),
                          (std::vector<std::string>{click_at_bet_point(), "select all", "select all", "text 1",
                                                    "text 12", "text 12.", "text 12.5"}));
                const auto click = table->wait_for("click ", from, 0ms);
                ASSERT_TRUE(click);
                EXPECT_GT(click->read_at, released) << "the bet clicked while the user held on";
            } else {
                EXPECT_EQ(reply, error(held));
                EXPECT_EQ(table->box_text(), "999");
                EXPECT_EQ(table->input_lines(from), std::vector<std::string>{});
                EXPECT_EQ(table->lines_with("key ", from).size(), 0u);
            }
        }
    }
}

// ---- a table ending during the keys, the pointer on another window -------------

// A (a table of the monitor) and W (a window that records every click and key
// it gets) stand side by side. At a moment into A's keys the user moves the
// pointer onto W and A's client ends: nothing reaches W, and the reply is
// an error whenever A's box did not get the whole amount.
void nothing_reaches_the_window_under_the_pointer(bool window_manager,
                                                   const vm::test::KeyboardSetting& keyboard = {},
                                                   const std::string& amount = "123456") {
    HudRun run;
    vm::test::set_keyboard(run.display(), keyboard);
    ASSERT_EQ(vm::test::keyboard_differs(run.display(), keyboard), "") << "the layout did not take";
    std::unique_ptr<vm::test::Openbox> wm;
    if (window_manager) {
        wm = std::make_unique<vm::test::Openbox>(run.display());
        ASSERT_TRUE(wm->ready()) << "openbox did not start";
    }
    auto w = run.open_table({.title = "Notes", .width = 400, .height = 300, .x = 1150, .y = 50});
    w->command("move 1150 50");
    ASSERT_EQ(run.start_monitoring(), ok());
    DeskHand hand(run.display());
    int whole = 0, refused = 0, keys_into_a = 0;
    for (int delay_ms : {0, 4, 8, 12, 16, 20, 25, 30, 35, 40, 50, 60}) {
        SCOPED_TRACE("A ends " + std::to_string(delay_ms) + " ms after its click");
        auto a = run.open_table({.x = 100, .y = 50});
        a->commands({bet_box_at(builtin_bet_input())});
        a->command("move 100 50");
        const std::string label = a->label();
        ASSERT_TRUE(listed(run, label));
        const std::size_t from_a = a->line_count(), from_w = w->line_count();
        std::thread killer([&] {
            const auto clicked = a->wait_for("click ", from_a, 5s);
            if (!clicked) return;
            std::this_thread::sleep_until(clicked->read_at + std::chrono::milliseconds(delay_ms));
            hand.move_to(1150 + 200, 50 + 150);
            a->kill_now();
        });
        const json reply = run.invoke("input_bet_big_blinds", {{"label", label}, {"amount", amount}});
        killer.join();
        auto texts = a->lines_with("text ", from_a);
        const std::string got = texts.empty() ? "" : texts.back().text.substr(5);
        keys_into_a += !a->lines_with("key ", from_a).empty();
        std::cout << "[hand] " << (window_manager ? "openbox: " : "") << "A ends " << delay_ms
                  << " ms after its click: reply " << reply.dump() << "; A's box got \"" << got << "\"" << std::endl;
        (void)w->state();
        std::vector<std::string> into_w = w->input_lines(from_w);
        for (const auto& k : w->lines_with("key ", from_w)) into_w.push_back(k.text);
        EXPECT_EQ(into_w, std::vector<std::string>{}) << reply;
        if (reply == ok()) {
            EXPECT_EQ(got, amount);
            ++whole;
        } else {
            EXPECT_FALSE(reply.value("ok", true)) << reply;
            ++refused;
        }
        ASSERT_TRUE(eventually([&] { return !is_listed(run, label); }, 10s));
    }
    std::cout << "[hand] whole: " << whole << ", refused: " << refused << ", A got keys in " << keys_into_a << std::endl;
    EXPECT_GT(keys_into_a, 0);  // the ends fell among the keys
    EXPECT_GT(refused, 0);
    EXPECT_EQ(w->box_text(), "999");
}

TEST(HudBetsUnderTheHand, ATableEndingDuringTheKeysLetsNothingIntoTheWindowUnderThePointer) {
    nothing_reaches_the_window_under_the_pointer(false);
}

TEST(HudBetsUnderTheHand, UnderAWindowManagerTooNothingReachesTheWindowUnderThePointer) {
    nothing_reaches_the_window_under_the_pointer(true);
}

// ---- the same under a second layout, active -------------------------------------

// The pointer moved during the bet, and a table ending during its keys with
// the pointer on another window, while the user's second layout is active:
// under ru the period is another key than us's, under fr every digit takes
// Shift. Every "ok" has the whole amount, and nothing reaches W.
struct SecondLayout {
    const char* name;
    vm::test::KeyboardSetting keyboard;
};

std::ostream& operator<<(std::ostream& out, const SecondLayout& c) { return out << c.name; }

class HudBetsUnderTheHandWithASecondLayout : public ::testing::TestWithParam<SecondLayout> {};

TEST_P(HudBetsUnderTheHandWithASecondLayout, APointerMovedDuringTheBetNeitherMisplacesTheClickNorRefusesTheBet) {
    bets_with_the_pointer_moved(GetParam().keyboard, "12.34");
}

TEST_P(HudBetsUnderTheHandWithASecondLayout, ATableEndingDuringTheKeysLetsNothingIntoTheWindowUnderThePointer) {
    nothing_reaches_the_window_under_the_pointer(false, GetParam().keyboard, "12.3456");
}

INSTANTIATE_TEST_SUITE_P(Layouts, HudBetsUnderTheHandWithASecondLayout,
                         ::testing::Values(SecondLayout{"UsRuWithRu", {.layouts = "us,ru", .group = 1}},
                                           SecondLayout{"UsFrWithFr", {.layouts = "us,fr", .group = 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the bet point under the bet-size window -----------------------------------

// The user has put the bet-size window over the bet box: a bet would click
// the overlay, not the table, so it types nothing and says why.
TEST(HudBetsUnderTheHand, ABetPointCoveredByTheBetSizeWindowTypesNothing) {
    json layout = vm::serialize_table_layout(vm::default_table_layout()).value();
    const vm::Coordinates input = vm::default_table_layout().bet_input_position;
    // The bet-size window is 150 x 100: its middle on the bet point.
    layout["bet_size_position"] = {{"x_position", input.x_position - 75.0 / 1000},
                                   {"y_position", input.y_position - 50.0 / 700},
                                   {"width", 0.0},
                                   {"height", 0.0}};
    json positions = vm::serialize_positions_config(vm::default_positions_config()).value();
    positions["tables"]["6-max-ring"] = layout;
    HudRun run({.hud_config = {{"positions", positions}}});
    vm::test::Openbox wm(run.display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, table->label()));
    ASSERT_TRUE(run.overlay("app://localhost/betSize/", table->label() + "_bet_size"));
    std::this_thread::sleep_for(1s);
    std::system(("DISPLAY=" + run.display() + " import -window root /tmp/bet_hand_covered.png").c_str());
    const std::size_t from = table->line_count();
    const json reply = run.invoke("input_bet_big_blinds", {{"label", table->label()}, {"amount", "3"}});
    EXPECT_EQ(reply, error("Bet stopped: the bet point of table window " + std::to_string(table->window_id()) +
                           " is covered by another window; nothing was typed"));
    (void)table->state();
    EXPECT_EQ(table->input_lines(from), std::vector<std::string>{});
    EXPECT_EQ(table->lines_with("key ", from).size(), 0u);
    EXPECT_EQ(table->box_text(), "999");
}

}  // namespace
}  // namespace hud
