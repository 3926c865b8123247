#pragma once

// What the bet tests into the Win32 table of tools/wine_table share: its two
// EDITs, the program started with a Wine prefix of the test's own under no
// window manager or openbox, and one bet into an EDIT as those tests take
// and judge it. For targets that name both tables.

#include "hud_support.h"
#include "wine/wine.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef VM_WINE_TABLE_PLAIN
#error "VM_WINE_TABLE_PLAIN must name the plain EDIT's table"
#endif
#ifndef VM_WINE_TABLE_CC6
#error "VM_WINE_TABLE_CC6 must name the common controls 6 table"
#endif

namespace hud {

struct Edit {
    const char* name;
    const char* exe;
};
inline const Edit kEdits[] = {{"plain EDIT", VM_WINE_TABLE_PLAIN}, {"common controls 6 EDIT", VM_WINE_TABLE_CC6}};
// How a test that takes an EDIT as its parameter is listed.
inline std::ostream& operator<<(std::ostream& out, const Edit& e) { return out << e.name; }

// Windows' default, which Wine keeps: a click within it of the last one in
// the same window is a double click, which a Win32 EDIT takes without
// taking the focus back from the window the reset gave it.
constexpr auto kDoubleClickTime = 500ms;
// How long after the last click into a window the next bet into it starts.
constexpr auto kApart = kDoubleClickTime + 100ms;

// An EDIT as bets go into it: put back to "999" over the table's own
// channel (no key), read once no key is on its way any more, and the texts
// it held since.
class WineBox {
public:
    explicit WineBox(vm::test::WineTable& table) : table_(table) {}
    void reset();
    std::string settled(const std::string& want) { return table_.settled_box(want, 3s, 300ms); }
    // Each text since the reset, quoted, a space before each.
    std::string since_reset();

private:
    vm::test::WineTable& table_;
    std::size_t seen_ = 0;
};

// A bet as an EDIT took it, and when its reply came: the click's time, from
// which the next bet into that window keeps apart.
struct WineBet {
    json reply;
    std::string box;
    Clock::time_point replied;
    bool whole = false;  // "ok" with exactly the amount in the box
};

// One test's bets into Wine EDITs, their summary lines and counts. Each
// bet resets its box first and replies "ok" with exactly the amount in the
// box; only under a window manager (`managed`), whose hold on the click may
// outlast the bet's wait, a refusal for that hold, with the box as it was.
class WineBets {
public:
    explicit WineBets(HudRun& run) : run_(run) {}
    // The summary line is `head` and then the reply, the box, the time and
    // the box's texts since the reset.
    WineBet big_blinds(vm::test::WineTable& table, const std::string& label, const std::string& amount, bool managed,
                       const std::string& head);
    // Through `command` with `args` and the label, the box then to hold
    // `amount`.
    WineBet bet(vm::test::WineTable& table, const std::string& label, const std::string& command, json args,
                const std::string& amount, bool managed, const std::string& head);
    std::string summary() const { return summary_.str(); }
    // "whole N, refused N, wrong N"
    std::string counts() const;

private:
    HudRun& run_;
    std::ostringstream summary_;
    int whole_ = 0, refused_ = 0, wrong_ = 0;
};

// One of both EDITs' tables open at once.
struct SideBySide {
    const Edit& edit;
    std::unique_ptr<vm::test::WineTable> process;
    std::string label;
    Clock::time_point last_click{};
};

// A test run without a window manager (false) and under openbox (true):
// the program under Xvfb on a screen of its own without a compositing
// manager, monitoring, and a Wine prefix of the test's own. Skipped where
// Wine cannot run.
class WineUnderAWindowManager : public ::testing::TestWithParam<bool> {
protected:
    explicit WineUnderAWindowManager(std::string screen) : screen_(std::move(screen)) {}
    void SetUp() override;

    bool managed() const { return GetParam(); }
    std::string wm_name() const { return managed() ? "openbox" : "no WM"; }
    HudRun& run() { return *run_; }
    vm::test::WinePrefix& prefix() { return *prefix_; }

private:
    const std::string screen_;
    std::unique_ptr<HudRun> run_;
    e2e::TempFolder folder_;
    std::unique_ptr<vm::test::WinePrefix> prefix_;
    std::unique_ptr<vm::test::Openbox> wm_;
};

// Both EDITs' tables open before the test: "NLH 0.05/0.10 Wine A" with the
// plain one at x 40, "B" with the common controls 6 one at x 1140, as the
// monitor lists them.
class BothEditsSideBySide : public WineUnderAWindowManager {
protected:
    BothEditsSideBySide() : WineUnderAWindowManager("2200x900x24") {}
    void SetUp() override;

    std::vector<SideBySide> tables_;
};

// The instances' names, for INSTANTIATE_TEST_SUITE_P(WindowManagers, ...,
// ::testing::Values(false, true), window_manager_name).
std::string window_manager_name(const ::testing::TestParamInfo<bool>& info);

}  // namespace hud
