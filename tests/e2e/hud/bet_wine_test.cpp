// A bet into a table that runs under Wine, as the poker client does on
// Linux: the Win32 table of tools/wine_table (its EDIT plain user32, or
// common controls 6 by its manifest) run by Debian's Wine in a prefix of
// this test's own, under the keyboard layouts users keep, without a window
// manager and under openbox; a lone Alt tapped during a bet into a table
// with a menu bar. The real program under Xvfb, one start for all, and one
// Wine prefix (made once: about 11 s).
#include "hud_support.h"
#include "wine/wine.h"
#include "xvfb/keyboard.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <sstream>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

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

struct Row {
    const char* name;
    vm::test::KeyboardSetting keyboard;
};

const Row kRows[] = {
    {"us", {.layouts = "us"}},
    {"fr", {.layouts = "fr"}},
    {"lt", {.layouts = "lt"}},
    {"gr", {.layouts = "gr"}},
    {"af", {.layouts = "af"}},
    {"us,ru with ru", {.layouts = "us,ru", .group = 1}},
};

struct Edit {
    const char* name;
    const char* exe;
};
const Edit kEdits[] = {{"plain EDIT", VM_WINE_TABLE_PLAIN}, {"common controls 6 EDIT", VM_WINE_TABLE_CC6}};

// The table's label as the monitor lists it, found by its title.
std::string label_of(HudRun& run, const std::string& title, std::chrono::milliseconds limit = 30s) {
    std::string label;
    e2e::eventually(
        [&] {
            try {
                const json r = run.invoke("get_monitored_windows");
                if (!r.value("ok", false)) return false;
                for (const json& w : r["value"])
                    if (w.value("title", "") == title) label = w.value("label", "");
            } catch (const std::runtime_error&) {
                // the main thread busy creating a table: not yet
            }
            return !label.empty();
        },
        limit);
    return label;
}

std::string shot(HudRun& run, const std::string& name) {
    const std::string file = (std::filesystem::path(::testing::TempDir()) / ("wine-" + name + ".png")).string();
    const std::string cmd = "DISPLAY=" + run.display() + " import -window root '" + file + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? file : std::string();
}

// A bet as the table's box took it: the reply and what the box held once
// no key was on its way any more.
struct Outcome {
    json reply;
    std::string box;
};

// Each reply an "ok" with exactly the amount in the box, or a refusal
// with its cause and the box as it was.
TEST(HudBetsIntoAWineTable, EveryLayoutAndEditGetsTheWholeAmountOrARefusalWithTheBoxAsItWas) {
    if (const std::string missing = vm::test::wine_missing(); !missing.empty()) GTEST_SKIP() << missing;
    HudRun run({.compositor = false});
    e2e::TempFolder folder;
    WinePrefix prefix(folder.path(), run.display());
    std::cout << "[wine] prefix made in " << prefix.boot_time().count() << " ms" << std::endl;
    ASSERT_EQ(run.start_monitoring(), ok());

    struct Bet {
        const char* name;
        const char* command;
        json args;
        std::string amount;
    } bets[] = {
        // The big blind is 1 until the table shows bets: the amount as given.
        {"0.06 BB", "input_bet_big_blinds", {{"amount", "0.06"}}, "0.06"},
        {"12.5 BB", "input_bet_big_blinds", {{"amount", "12.5"}}, "12.5"},
        // Half of the $25 pot the table draws.
        {"50 % pot", "input_bet_percentage_pot", {{"percentage", 50}}, "12.5"},
    };
    std::ostringstream summary;
    int whole = 0, refused = 0, wrong = 0;
    for (const bool managed : {false, true}) {
        std::unique_ptr<vm::test::Openbox> wm;
        if (managed) {
            wm = std::make_unique<vm::test::Openbox>(run.display());
            ASSERT_TRUE(wm->ready()) << "openbox did not start";
        }
        const std::string wm_name = managed ? "openbox" : "no WM";
        for (const Edit& edit : kEdits) {
            SCOPED_TRACE(wm_name + ", " + edit.name);
            vm::test::set_keyboard(run.display(), {});
            const std::string title = std::string("NLH 0.05/0.10 Wine ") + (edit.exe == kEdits[0].exe ? "A" : "B") +
                                      (managed ? " managed" : "");
            WineTable table(prefix, {.exe = edit.exe, .title = title, .x = 100, .y = 60, .pot = "$25"});
            const std::string label = label_of(run, title);
            ASSERT_FALSE(label.empty()) << "the monitor did not list the Wine table" << said(run);
            const std::string id = label.substr(4);
            if (!managed && edit.exe == kEdits[0].exe) {
                // The window as the monitor found it: the Wine process's own
                // id in _NET_WM_PID, the HUD over it.
                std::this_thread::sleep_for(2s);
                std::cout << "[wine] screenshot: " << shot(run, "table") << std::endl;
            }
            for (const Row& row : kRows) {
                vm::test::set_keyboard(run.display(), row.keyboard);
                ASSERT_EQ(vm::test::keyboard_differs(run.display(), row.keyboard), "") << "the layout did not take";
                for (const Bet& bet : bets) {
                    SCOPED_TRACE(std::string(row.name) + ", " + bet.name);
                    table.command("reset");
                    const std::size_t seen = table.box_history().size();
                    json args = bet.args;
                    args["label"] = label;
                    const auto asked = Clock::now();
                    const json reply = run.invoke(bet.command, args);
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
                    const bool landed = reply == ok();
                    const std::string box = table.settled_box(landed ? bet.amount : "999", 3s, 300ms);
                    summary << "[wine] " << wm_name << " | " << edit.name << " | " << row.name << " | " << bet.name
                            << " | " << (landed ? std::string("ok") : reply.value("value", reply.dump())) << " | \""
                            << box << "\" | " << ms << " ms |";
                    const auto history = table.box_history();
                    for (std::size_t i = seen; i < history.size(); ++i) summary << " \"" << history[i] << "\"";
                    summary << "\n";
                    if (landed) {
                        EXPECT_EQ(box, bet.amount) << "an \"ok\" over a box that holds something else";
                        (box == bet.amount ? whole : wrong) += 1;
                    } else {
                        const std::string text = reply.value("value", "");
                        EXPECT_EQ(text.rfind("Bet stopped: ", 0), 0u) << reply;
                        EXPECT_NE(text.find("table window " + id + "; nothing was typed"), std::string::npos)
                            << reply;
                        EXPECT_EQ(box, "999") << "a refusal over a box that changed";
                        (box == "999" ? refused : wrong) += 1;
                    }
                }
            }
            vm::test::set_keyboard(run.display(), {});
        }
    }
    std::cout << summary.str() << "[wine] whole " << whole << ", refused " << refused << ", wrong " << wrong
              << std::endl;
}

}  // namespace
}  // namespace hud
