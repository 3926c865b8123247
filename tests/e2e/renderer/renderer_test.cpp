// Every window of the program shows a page of its one origin in its one
// profile, and one renderer process serves them all. Bet sizes edited in
// one window reach the others through their shared local storage. When the
// renderer ends (a crash, or the system killing it), every window loads its
// page again in a new renderer: the program lives, the HUD comes back over
// its table with what it showed, still see-through, and commands work again.
//
// VM_E2E_SHOTS=<folder> keeps screenshots of the table before the kill, just
// after it and once the windows are back.
#include "hud_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

void shot(const std::string& display, const std::string& name) {
    const char* folder = std::getenv("VM_E2E_SHOTS");
    if (!folder || !*folder) return;
    const std::string cmd = "DISPLAY=" + display + " import -window root " + std::string(folder) + "/" + name + ".png";
    if (std::system(cmd.c_str()) != 0) std::cerr << "no screenshot " << name << "\n";
}

std::vector<SeatDrawing> seats() {
    return {{"Alice", "100.00", ""}, {"BobSmith", "100.00", "$1"}, {"Carmen", "100.00", "$5"},
            {"Dmitri", "100.00", ""},  {"Evelyn", "100.00", ""},     {"Farouk", "100.00", ""}};
}

const char* kFirstBetSize = "(() => { const b = document.querySelector('.panel button'); "
                            "return b ? b.textContent.trim() : ''; })()";

// The seat boxes' places in the HUD page.
const char* kSeatBoxes = "[...document.querySelectorAll('.hud-box')].map(b => { const r = b.getBoundingClientRect(); "
                         "return [b.dataset.testid, Math.round(r.left), Math.round(r.top)]; })"
                         ".sort((a, b) => a[0] < b[0] ? -1 : 1)";

TEST(Renderer, OneRendererServesEveryWindowAndTheyComeBackWhenItEnds) {
    HudRun run({.compositor = true, .screen = "1300x900x24", .env = {}, .hud_config = nullptr});
    ASSERT_EQ(run.start_monitoring(), (json{{"ok", true}, {"value", nullptr}}));
    auto table = run.open_table({.title = "NLH 0.05/0.10 Renderer", .x = 0, .y = 0});
    table->commands(draw_table("$12", seats()));
    const std::string label = table->label();
    auto hud = run.overlay("app://localhost/hud/", label, 60s);
    ASSERT_TRUE(hud) << run.engine_state();
    auto odds = run.overlay("app://localhost/potOdds/", label + "_pot_odds", 30s);
    ASSERT_TRUE(odds) << run.engine_state();
    auto bets = run.overlay("app://localhost/betSize/", label + "_bet_size", 30s);
    ASSERT_TRUE(bets) << run.engine_state();

    // The main window, the table's HUD and its small windows: one renderer.
    const std::vector<int> before = renderer_processes(run.pid());
    EXPECT_EQ(before.size(), 1u) << run.engine_state();

    // A bet size edited in the main window (as Settings does) reaches the
    // table's bet-size window through the storage event.
    const json sizes = {{"1", {{"type", "potPercentage"}, {"value", 33}}},
                        {"2", {{"type", "potPercentage"}, {"value", 75}}},
                        {"3", {{"type", "potPercentage"}, {"value", 100}}},
                        {"4", {{"type", "potPercentage"}, {"value", 125}}},
                        {"5", {{"type", "potPercentage"}, {"value", 150}}},
                        {"6", {{"type", "bigBlinds"}, {"value", 10}}}};
    run.main_page().evaluate("localStorage.setItem('betSizes', " + json(sizes.dump()).dump() + "); 1");
    EXPECT_TRUE(e2e::eventually([&] { return bets->evaluate(kFirstBetSize) == "33 %"; }, 10s))
        << bets->evaluate(kFirstBetSize);

    // Where the HUD shows its seats' boxes, to compare once it is back.
    const json boxes = hud->evaluate(kSeatBoxes);
    EXPECT_EQ(boxes.size(), 6u) << boxes;
    std::this_thread::sleep_for(1s);
    shot(run.display(), "renderer_before");
    // A blank spot of the felt, under the HUD window, which is see-through.
    constexpr int kBlankX = 700, kBlankY = 350;
    constexpr unsigned long kFelt = 0x1f5130;
    EXPECT_EQ(screen_pixel(run.display(), kBlankX, kBlankY), kFelt);

    ASSERT_FALSE(before.empty());
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    std::this_thread::sleep_for(300ms);
    shot(run.display(), "renderer_killed");

    // The program lives, a new renderer serves the windows again.
    std::vector<int> after;
    EXPECT_TRUE(e2e::eventually(
        [&] {
            after = renderer_processes(run.pid());
            return after.size() == 1 && after[0] != before[0];
        },
        30s))
        << run.engine_state();
    EXPECT_TRUE(run.run().child->running());

    // Each page has loaded again: the main window answers commands, the HUD
    // and the bet-size window are back (the sizes from storage), the pot odds
    // listen again.
    auto main = e2e::page(run.run().devtools_port, "app://localhost/", &run.run());
    const json listed = e2e::invoke(main, "get_monitored_windows");
    ASSERT_EQ(listed.value("ok", false), true) << listed;
    ASSERT_EQ(listed["value"].size(), 1u) << listed;
    hud = run.overlay("app://localhost/hud/", label, 60s);
    ASSERT_TRUE(hud) << run.engine_state();
    bets = run.overlay("app://localhost/betSize/", label + "_bet_size", 30s);
    ASSERT_TRUE(bets) << run.engine_state();
    EXPECT_TRUE(e2e::eventually([&] { return bets->evaluate(kFirstBetSize) == "33 %"; }, 10s))
        << bets->evaluate(kFirstBetSize);
    odds = run.overlay("app://localhost/potOdds/", label + "_pot_odds", 30s);
    ASSERT_TRUE(odds) << run.engine_state();
    const std::string event = label + "_pot_odds_update";
    odds->listen({event});
    table->commands(draw_table("$20", seats()));
    EXPECT_TRUE(e2e::eventually([&] { return !odds->pushed(event).empty(); }, 20s));

    json back;
    EXPECT_TRUE(e2e::eventually([&] { return (back = hud->evaluate(kSeatBoxes)) == boxes; }, 20s))
        << boxes << " then " << back;
    std::this_thread::sleep_for(1s);
    shot(run.display(), "renderer_back");
    // The HUD window is see-through again: the user still sees his table.
    EXPECT_EQ(screen_pixel(run.display(), kBlankX, kBlankY), kFelt) << "the HUD hides the table";
    EXPECT_TRUE(run.run().child->running());
}

}  // namespace
}  // namespace hud
