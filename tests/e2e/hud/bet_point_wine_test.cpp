// A bet whose point the layout has no key for, into a Win32 table under
// Wine (tools/wine_table: the plain user32 EDIT and the common controls 6
// one, side by side), under maps with a keypad comma in some group and maps
// without one, Num Lock off and on, without a window manager and under
// openbox. Wine gives VK_DECIMAL the character of the first key code of the
// whole map that carries KP_Separator, whichever key was pressed. The real
// program, one start and one Wine prefix for each case.
#include "bet_tables.h"
#include "hud_support.h"
#include "point_rows.h"
#include "wine_bets.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>
#include <vector>

namespace hud {
namespace {

class HudBetsWhosePointIsLentIntoWine : public BothEditsSideBySide {};

// Each reply "ok" with exactly the amount in the box; under openbox a
// refusal for its hold on the click, with the box as it was.
TEST_P(HudBetsWhosePointIsLentIntoWine, BothEditsGetThePointUnderMapsWithAndWithoutAKeypadComma) {
    WineBets bets(run());
    for (const point::MapRow& row : point::kMaps) {
        for (const bool num_lock : {false, true}) {
            const std::string lock = num_lock ? "Num Lock on" : "Num Lock off";
            SCOPED_TRACE(std::string(row.name) + ", " + lock);
            ASSERT_EQ(point::set_map(run().display(), row, num_lock), "");
            for (const std::string amount : point::kAmounts) {
                for (SideBySide& t : tables_) {
                    SCOPED_TRACE(std::string(t.edit.name) + ", " + amount);
                    std::this_thread::sleep_until(t.last_click + kApart);
                    t.last_click = bets.big_blinds(*t.process, t.label, amount, managed(),
                                                   "[point-wine] " + wm_name() + " | " + row.name + " | " + lock +
                                                       " | " + t.edit.name + " | " + amount)
                                       .replied;
                }
            }
        }
    }
    std::cout << bets.summary() << "[point-wine] " << wm_name() << ": " << bets.counts() << std::endl;
    keep_screenshot(run().display(), "VM_HUD_POINT_SHOTS", managed() ? "bet_point_wine_openbox" : "bet_point_wine");
    vm::test::set_keyboard(run().display(), {});
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, HudBetsWhosePointIsLentIntoWine, ::testing::Values(false, true),
                         window_manager_name);

}  // namespace
}  // namespace hud
