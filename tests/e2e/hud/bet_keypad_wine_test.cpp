// A bet under maps whose "." in the active group only the keypad's point
// key gives, and under Neo's locked layer, into a Win32 table under Wine
// (tools/wine_table: the plain user32 EDIT and the common controls 6 one,
// side by side), without a window manager and under openbox. Wine gives a
// key the virtual key of its first keysym: the keypad's point key is
// VK_DELETE whatever level it is read at, so Shift with it deletes the
// character left of the caret. Beside them us, am alone and Neo unlocked.
// The real program, one start and one Wine prefix for each case.
#include "bet_tables.h"
#include "hud_support.h"
#include "point_rows.h"
#include "wine_bets.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <thread>
#include <vector>

namespace hud {
namespace {

class HudBetsUnderAKeypadPointIntoWine : public BothEditsSideBySide {};

// Each reply "ok" with exactly the amount in the box; under openbox a
// refusal for its hold on the click, with the box as it was, and at least
// one whole bet for each map into each box.
TEST_P(HudBetsUnderAKeypadPointIntoWine, BothEditsGetTheWholeAmount) {
    WineBets bets(run());
    for (const point::KeypadRow& row : point::kKeypadRows) {
        const std::string lock = row.map.locked ? "Mod2 locked" : row.num_lock ? "Num Lock on" : "Num Lock off";
        SCOPED_TRACE(std::string(row.map.name) + ", " + lock);
        ASSERT_EQ(point::set_map(run().display(), row.map, row.num_lock), "");
        std::map<std::string, int> whole_into;
        for (const std::string amount : point::kAmounts) {
            for (SideBySide& t : tables_) {
                SCOPED_TRACE(std::string(t.edit.name) + ", " + amount);
                std::this_thread::sleep_until(t.last_click + kApart);
                const WineBet b = bets.big_blinds(*t.process, t.label, amount, managed(),
                                                  "[keypad-wine] " + wm_name() + " | " + row.map.name + " | " + lock +
                                                      " | " + t.edit.name + " | " + amount);
                t.last_click = b.replied;
                if (b.whole) ++whole_into[t.edit.name];
            }
        }
        for (const SideBySide& t : tables_)
            EXPECT_GE(whole_into[t.edit.name], 1) << "no whole bet into the " << t.edit.name;
    }
    std::cout << bets.summary() << "[keypad-wine] " << wm_name() << ": " << bets.counts() << std::endl;
    keep_screenshot(run().display(), "VM_HUD_POINT_SHOTS", managed() ? "bet_keypad_wine_openbox" : "bet_keypad_wine");
    vm::test::set_keyboard(run().display(), {});
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, HudBetsUnderAKeypadPointIntoWine, ::testing::Values(false, true),
                         window_manager_name);

}  // namespace
}  // namespace hud
