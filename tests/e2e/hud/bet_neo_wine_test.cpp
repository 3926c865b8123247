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
#include "wine/wine.h"
#include "xvfb/keyboard.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#ifndef VM_WINE_TABLE_PLAIN
#error "VM_WINE_TABLE_PLAIN must name the plain EDIT's table"
#endif
#ifndef VM_WINE_TABLE_CC6
#error "VM_WINE_TABLE_CC6 must name the common controls 6 table"
#endif

namespace hud {
namespace {

using vm::test::KeyboardSetting;
using vm::test::WinePrefix;
using vm::test::WineTable;

// Windows' default double-click time, which Wine keeps, and a margin.
constexpr auto kApart = 600ms;

struct Edit {
    const char* name;
    const char* exe;
};
const Edit kEdits[] = {{"plain EDIT", VM_WINE_TABLE_PLAIN}, {"common controls 6 EDIT", VM_WINE_TABLE_CC6}};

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

class HudFirstBetIntoWineAfterAMapChange : public ::testing::TestWithParam<bool> {};

// Each reply "ok" with exactly the amount in the box, the first bet after
// the change and the next; under openbox a refusal for its hold on the
// click, with the box as it was, and for each change into each box at
// least one whole bet.
TEST_P(HudFirstBetIntoWineAfterAMapChange, BothBetsGetTheWholeAmount) {
    if (const std::string missing = vm::test::wine_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const bool managed = GetParam();
    const std::string wm_name = managed ? "openbox" : "no WM";
    HudRun run({.compositor = false, .screen = "1600x900x24"});
    const std::string display = run.display();
    e2e::TempFolder folder;
    WinePrefix prefix(folder.path(), display);
    std::unique_ptr<vm::test::Openbox> wm;
    if (managed) {
        wm = std::make_unique<vm::test::Openbox>(display);
        ASSERT_TRUE(wm->ready()) << "openbox did not start";
    }
    ASSERT_EQ(run.start_monitoring(), ok());

    std::ostringstream summary;
    int whole = 0, refused = 0, wrong = 0, first_whole = 0, firsts = 0, n = 0;
    for (const MapChange& change : kChanges) {
        for (const Edit& edit : kEdits) {
            int whole_into = 0;
            for (const std::string amount : {"12.5", "0.06"}) {
                SCOPED_TRACE(std::string(change.name) + ", " + edit.name + ", " + amount);
                vm::test::set_keyboard(display, kStart);
                ASSERT_EQ(vm::test::keyboard_differs(display, kStart), "") << "us did not take";
                const std::string title = "NLH 0.05/0.10 Wine " + std::to_string(++n);
                auto table = std::make_unique<WineTable>(
                    prefix, WineTable::Options{.exe = edit.exe, .title = title, .x = 40, .y = 60, .pot = "$25"});
                const std::string label = label_by_title(run, title);
                ASSERT_FALSE(label.empty()) << "the monitor did not list the table" << said(run);
                vm::test::set_keyboard(display, change.keyboard);
                ASSERT_EQ(vm::test::keyboard_differs(display, change.keyboard), "") << "the map did not take";
                ASSERT_EQ(vm::test::keyboard_state(display).locked_mods, 0u) << "a lock is on";
                for (const char* which : {"first", "next"}) {
                    std::this_thread::sleep_for(kApart);
                    table->command("reset");
                    const std::size_t seen = table->box_history().size();
                    const auto asked = Clock::now();
                    const json reply = run.invoke("input_bet_big_blinds", {{"label", label}, {"amount", amount}});
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
                    const bool landed = reply == ok();
                    const std::string box = table->settled_box(landed ? amount : "999", 3s, 300ms);
                    summary << "[neo-wine] " << wm_name << " | " << change.name << " | " << edit.name << " | "
                            << amount << " | " << which << " | "
                            << (landed ? std::string("ok") : reply.value("value", reply.dump())) << " | \"" << box
                            << "\" | " << ms << " ms |";
                    const auto history = table->box_history();
                    for (std::size_t i = seen; i < history.size(); ++i) summary << " \"" << history[i] << "\"";
                    summary << "\n";
                    const bool first = std::string(which) == "first";
                    firsts += first;
                    if (landed) {
                        EXPECT_EQ(box, amount) << "an \"ok\" over a box that holds something else";
                        (box == amount ? whole : wrong) += 1;
                        whole_into += box == amount;
                        first_whole += first && box == amount;
                    } else {
                        EXPECT_TRUE(managed) << reply;
                        EXPECT_EQ(reply, error("Bet stopped: another program holds the keyboard or the mouse while "
                                               "betting on table window " + label.substr(4) + "; nothing was typed"));
                        EXPECT_EQ(box, "999") << "a refusal over a box that changed";
                        (box == "999" ? refused : wrong) += 1;
                    }
                }
            }
            EXPECT_GE(whole_into, 1) << "no whole bet into the " << edit.name << " after " << change.name;
        }
    }
    std::cout << summary.str() << "[neo-wine] " << wm_name << ": whole " << whole << ", refused " << refused
              << ", wrong " << wrong << "; first bets whole " << first_whole << " of " << firsts << std::endl;
    vm::test::set_keyboard(display, {});
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, HudFirstBetIntoWineAfterAMapChange, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Openbox" : "NoWindowManager"); });

}  // namespace
}  // namespace hud
