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

using vm::test::WinePrefix;
using vm::test::WineTable;

// Windows' default, which Wine keeps: a click within it of the last one in
// the same window is a double click, which a Win32 EDIT takes without
// taking the focus back from the window the reset gave it.
constexpr auto kDoubleClickTime = 500ms;

struct Edit {
    const char* name;
    const char* exe;
    int x;
};
const Edit kEdits[] = {{"plain EDIT", VM_WINE_TABLE_PLAIN, 40}, {"common controls 6 EDIT", VM_WINE_TABLE_CC6, 1140}};

class HudBetsUnderAKeypadPointIntoWine : public ::testing::TestWithParam<bool> {};

// Each reply "ok" with exactly the amount in the box; under openbox a
// refusal for its hold on the click, with the box as it was, and at least
// one whole bet for each map into each box.
TEST_P(HudBetsUnderAKeypadPointIntoWine, BothEditsGetTheWholeAmount) {
    if (const std::string missing = vm::test::wine_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const bool managed = GetParam();
    const std::string wm_name = managed ? "openbox" : "no WM";
    HudRun run({.compositor = false, .screen = "2200x900x24"});
    e2e::TempFolder folder;
    WinePrefix prefix(folder.path(), run.display());
    std::unique_ptr<vm::test::Openbox> wm;
    if (managed) {
        wm = std::make_unique<vm::test::Openbox>(run.display());
        ASSERT_TRUE(wm->ready()) << "openbox did not start";
    }
    ASSERT_EQ(run.start_monitoring(), ok());
    struct Table {
        const Edit& edit;
        std::unique_ptr<WineTable> process;
        std::string label;
        Clock::time_point last_click{};
    };
    std::vector<Table> tables;
    for (const Edit& edit : kEdits) {
        const std::string title = std::string("NLH 0.05/0.10 Wine ") + (edit.x == kEdits[0].x ? "A" : "B");
        auto process = std::make_unique<WineTable>(
            prefix, WineTable::Options{.exe = edit.exe, .title = title, .x = edit.x, .y = 60, .pot = "$25"});
        const std::string label = label_by_title(run, title);
        ASSERT_FALSE(label.empty()) << "the monitor did not list " << edit.name << said(run);
        tables.push_back({edit, std::move(process), label});
    }

    std::ostringstream summary;
    int whole = 0, refused = 0, wrong = 0;
    for (const point::KeypadRow& row : point::kKeypadRows) {
        const std::string lock = row.map.locked ? "Mod2 locked" : row.num_lock ? "Num Lock on" : "Num Lock off";
        SCOPED_TRACE(std::string(row.map.name) + ", " + lock);
        ASSERT_EQ(point::set_map(run.display(), row.map, row.num_lock), "");
        std::map<std::string, int> whole_into;
        for (const std::string amount : point::kAmounts) {
            for (Table& t : tables) {
                SCOPED_TRACE(std::string(t.edit.name) + ", " + amount);
                std::this_thread::sleep_until(t.last_click + kDoubleClickTime + 100ms);
                t.process->command("reset");
                const std::size_t seen = t.process->box_history().size();
                const auto asked = Clock::now();
                const json reply = run.invoke("input_bet_big_blinds", {{"label", t.label}, {"amount", amount}});
                t.last_click = Clock::now();
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
                const bool landed = reply == ok();
                const std::string box = t.process->settled_box(landed ? amount : "999", 3s, 300ms);
                summary << "[keypad-wine] " << wm_name << " | " << row.map.name << " | " << lock << " | "
                        << t.edit.name << " | " << amount << " | "
                        << (landed ? std::string("ok") : reply.value("value", reply.dump())) << " | \"" << box
                        << "\" | " << ms << " ms |";
                const auto history = t.process->box_history();
                for (std::size_t i = seen; i < history.size(); ++i) summary << " \"" << history[i] << "\"";
                summary << "\n";
                if (landed) {
                    EXPECT_EQ(box, amount) << "an \"ok\" over a box that holds something else";
                    (box == amount ? whole : wrong) += 1;
                    if (box == amount) ++whole_into[t.edit.name];
                } else {
                    // Only a window manager's hold on the click may
                    // outlast the bet's wait.
                    EXPECT_TRUE(managed) << reply;
                    EXPECT_EQ(reply, error("Bet stopped: another program holds the keyboard or the mouse while "
                                           "betting on table window " + t.label.substr(4) + "; nothing was typed"));
                    EXPECT_EQ(box, "999") << "a refusal over a box that changed";
                    (box == "999" ? refused : wrong) += 1;
                }
            }
        }
        for (const Table& t : tables)
            EXPECT_GE(whole_into[t.edit.name], 1) << "no whole bet into the " << t.edit.name;
    }
    std::cout << summary.str() << "[keypad-wine] " << wm_name << ": whole " << whole << ", refused " << refused
              << ", wrong " << wrong << std::endl;
    keep_screenshot(run.display(), "VM_HUD_POINT_SHOTS", managed ? "bet_keypad_wine_openbox" : "bet_keypad_wine");
    vm::test::set_keyboard(run.display(), {});
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, HudBetsUnderAKeypadPointIntoWine, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Openbox" : "NoWindowManager"); });

}  // namespace
}  // namespace hud
