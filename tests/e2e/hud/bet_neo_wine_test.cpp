// The first bet into a Win32 table under Wine after the user changed the
// keyboard map under it: a table started under us, the map then set to
// de(neo) (its locked layer off) or to de, and the bet. A Wine process
// gives key codes their virtual keys from the keyboard map; de keeps
// us's key codes for the digits, the point and a, Neo gives its keys eight
// levels. Each try on a table process of its own, started before the
// change and sent no key since; then a second bet into the same table. Both EDITs of
// tools/wine_table, without a window manager and under openbox; the real
// program, one start and one Wine prefix for each case.
#include "bet_tables.h"
#include "hud_support.h"
#include "wine_bets.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <thread>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

using vm::test::KeyboardSetting;
using vm::test::WineTable;

struct MapChange {
    const char* name;
    KeyboardSetting keyboard;
};
const KeyboardSetting kStart{.layouts = "us"};
const MapChange kChanges[] = {
    {"us to de(neo)", {.layouts = "de", .variants = "neo"}},
    // The same change of layout without Neo's levels.
    {"us to de", {.layouts = "de"}},
};

class HudFirstBetIntoWineAfterAMapChange : public WineUnderAWindowManager {
protected:
    HudFirstBetIntoWineAfterAMapChange() : WineUnderAWindowManager("1600x900x24") {}
};

// Each reply "ok" with exactly the amount in the box, the first bet after
// the change and the next; under openbox a refusal for its hold on the
// click, with the box as it was, and for each change into each box at
// least one whole bet.
TEST_P(HudFirstBetIntoWineAfterAMapChange, BothBetsGetTheWholeAmount) {
    const std::string display = run().display();

    WineBets bets(run());
    int first_whole = 0, firsts = 0, n = 0;
    for (const MapChange& change : kChanges) {
        for (const Edit& edit : kEdits) {
            int whole_into = 0;
            for (const std::string amount : {"12.5", "0.06"}) {
                SCOPED_TRACE(std::string(change.name) + ", " + edit.name + ", " + amount);
                vm::test::set_keyboard(display, kStart);
                ASSERT_EQ(vm::test::keyboard_differs(display, kStart), "") << "us did not take";
                const std::string title = "NLH 0.05/0.10 Wine " + std::to_string(++n);
                auto table = std::make_unique<WineTable>(
                    prefix(), WineTable::Options{.exe = edit.exe, .title = title, .x = 40, .y = 60, .pot = "$25"});
                const std::string label = label_by_title(run(), title);
                ASSERT_FALSE(label.empty()) << "the monitor did not list the table" << said(run());
                vm::test::set_keyboard(display, change.keyboard);
                ASSERT_EQ(vm::test::keyboard_differs(display, change.keyboard), "") << "the map did not take";
                ASSERT_EQ(vm::test::keyboard_state(display).locked_mods, 0u) << "a lock is on";
                for (const char* which : {"first", "next"}) {
                    std::this_thread::sleep_for(kApart);
                    const WineBet b = bets.big_blinds(*table, label, amount, managed(),
                                                      "[neo-wine] " + wm_name() + " | " + change.name + " | " +
                                                          edit.name + " | " + amount + " | " + which);
                    const bool first = std::string(which) == "first";
                    firsts += first;
                    whole_into += b.whole;
                    first_whole += first && b.whole;
                }
            }
            EXPECT_GE(whole_into, 1) << "no whole bet into the " << edit.name << " after " << change.name;
        }
    }
    std::cout << bets.summary() << "[neo-wine] " << wm_name() << ": " << bets.counts() << "; first bets whole "
              << first_whole << " of " << firsts << std::endl;
    vm::test::set_keyboard(display, {});
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, HudFirstBetIntoWineAfterAMapChange, ::testing::Values(false, true),
                         window_manager_name);

}  // namespace
}  // namespace hud
