// Faults from outside while the HUD works: a table whose client ends in the
// middle of a bet, a window id that the next client gets at once, and a
// table minimised under a window manager. The real program, fake tables on a
// private display, and openbox where the case needs a window manager.
#include "hud_support.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

std::set<std::string> hud_target_ids(HudRun& run) {
    std::set<std::string> out;
    for (const json& t : run.targets(kHudRoute)) out.insert(t.value("id", ""));
    return out;
}

// What a fake's lines say reached its bet box, or its window at all.
std::vector<std::string> reached(vm::test::FakeTableProcess& table, std::size_t from) {
    std::vector<std::string> out = table.input_lines(from);
    for (const auto& l : table.lines_with("typed ", from)) out.push_back(l.text);
    for (const auto& l : table.lines_with("select all", from)) out.push_back(l.text);
    return out;
}

// The last box text a fake reported from `from` on; empty when none.
std::string last_text(vm::test::FakeTableProcess& table, std::size_t from) {
    auto texts = table.lines_with("text ", from);
    return texts.empty() ? std::string() : texts.back().text.substr(5);
}

// Asks the window manager to show another desktop (workspace).
void switch_desktop(const std::string& display, long desktop) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = DefaultRootWindow(d);
    ev.xclient.message_type = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = desktop;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
    XCloseDisplay(d);
}

// ---- a table that ends in the middle of a bet --------------------------------

// B lies under A, both tables of the monitor, their bet boxes at one place.
// A's client ends at a chosen moment into each bet command: whatever the
// moment, B gets no click and no key, and the reply is an error whenever A
// did not get the whole amount.
TEST(HudBetFaults, ATableEndingDuringABetNeverLetsAKeyIntoTheTableBelow) {
    HudRun run;
    auto b = run.open_table({.x = 100, .y = 50});
    b->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, b->label())) << said(run);

    struct Bet {
        const char* command;
        json args;  // without the label
        const char* amount;
    } bets[] = {
        {"input_bet_big_blinds", {{"amount", "12345"}}, "12345"},
        // call 2 + (pot 10 + call 2) x 1000 %
        {"input_bet_percentage_pot", {{"percentage", 1000}}, "122"},
    };
    int typed_into_a = 0, whole = 0;
    bool first = true;
    // The moments count from the command's start and, since a busy machine
    // may spend them all before the first click, also from A's activation.
    for (const bool from_activation : {false, true})
    for (const Bet& bet : bets) {
        for (int delay_ms : {0, 10, 25, 40, 60, 80}) {
            const std::string since = from_activation ? " ms after A's activation" : " ms into the command";
            SCOPED_TRACE(std::string(bet.command) + " with A ending " + std::to_string(delay_ms) + since);
            auto a = run.open_table({.x = 100, .y = 50});
            a->commands(draw_table("$10", {{}, {"", "", "$2"}}));
            const std::string label = a->label();
            ASSERT_TRUE(listed(run, label)) << said(run);
            if (first) {
                // Both tables on screen, A over B, each with its HUD.
                std::this_thread::sleep_for(1500ms);
                std::system(("DISPLAY=" + run.display() + " import -window root /tmp/bet_fault_two_tables.png").c_str());
                first = false;
            }
            const std::size_t from_a = a->line_count(), from_b = b->line_count();
            json args = bet.args;
            args["label"] = label;
            const auto start = Clock::now();
            std::thread killer([&] {
                auto zero = start;
                if (from_activation) {
                    if (auto focused = a->wait_for("focus in", from_a, 5s)) zero = focused->read_at;
                }
                std::this_thread::sleep_until(zero + std::chrono::milliseconds(delay_ms));
                a->kill_now();
            });
            const json reply = run.invoke(bet.command, args);
            const long took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            killer.join();
            const std::string got = last_text(*a, from_a);
            std::cout << "[bet fault] " << bet.command << " A ends " << delay_ms << since << ": reply " << reply.dump()
                      << " after " << took << " ms; A's box got \"" << got << "\"" << std::endl;

            EXPECT_EQ(reached(*b, from_b), std::vector<std::string>{}) << reply;
            EXPECT_EQ(b->box_text(), "999");
            if (!a->input_lines(from_a).empty()) ++typed_into_a;
            if (reply == ok()) {
                EXPECT_EQ(got, bet.amount) << "a success reply for an amount A did not get whole";
                ++whole;
            } else {
                EXPECT_FALSE(reply.value("ok", true)) << reply;
            }
            // The monitor drops A before the next A comes (often under A's id).
            ASSERT_TRUE(eventually([&] { return !is_listed(run, label); }, 10s));
        }
    }
    // The faults were met while typing, not only before it.
    EXPECT_GT(typed_into_a, 0);
    std::cout << "[bet fault] bets that reached A at all: " << typed_into_a << ", replied ok: " << whole << std::endl;
    EXPECT_EQ(b->box_text(), "999");
}

// ---- a window id that the next client gets at once ---------------------------

// A's client ends and a new client maps a window under the same id at once,
// advertising the same process: only the window's creation tells them apart.
TEST(HudBetFaults, AWindowMadeAnewUnderATablesIdIsANewTableOnlyWhenTitledAsOne) {
    HudRun run;
    ASSERT_EQ(run.start_monitoring(), ok());
    struct Case {
        const char* title;
        bool poker;
    } cases[] = {{"NLH 0.05/0.10 Fake", true}, {"Notepad - not a table", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::unique_ptr<FakeTable> a;
        uint32_t new_id = 0;
        std::size_t from = 0;
        std::set<std::string> old_huds;
        // X hands the old id to the next client unless another client
        // connected in between (the program opens connections of its own).
        for (int attempt = 0; attempt < 5 && (!a || new_id != a->window_id()); ++attempt) {
            a = run.open_table({.x = 100, .y = 50});
            ASSERT_TRUE(listed(run, a->label())) << said(run);
            ASSERT_TRUE(eventually([&] { return hud_target_ids(run).size() == 1; }, 20s));
            old_huds = hud_target_ids(run);
            from = a->line_count();
            a->command(std::string("respawn ") + c.title);
            // The new window stands from this line on, before it has drawn.
            auto ready = a->wait_for("mapped ", from);
            ASSERT_TRUE(ready);
            new_id = uint32_t(std::stoul(ready->text.substr(ready->text.find("window=") + 7)));
            if (auto gone = a->wait_for("ok respawn", from))
                std::cout << "[reuse] new window " << new_id << " mapped "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(ready->read_at - gone->read_at).count()
                          << " ms after the old one went" << std::endl;
            if (new_id != a->window_id()) {
                std::cout << "[reuse] X gave another id (" << new_id << " for " << a->window_id() << "): again"
                          << std::endl;
                a.reset();
                ASSERT_TRUE(eventually([&] { return run.invoke("get_monitored_windows") == ok(json::array()); }, 10s));
            }
        }
        ASSERT_TRUE(a);
        ASSERT_EQ(new_id, a->window_id()) << "X never gave the new client the old id";
        const std::string label = a->label();
        const std::size_t detected = run.stdout_count("New poker window detected: ");

        // A bet on the old table, right away (before any pass could have made
        // a table of the new window): refused, nothing reaches the new window.
        const json reply = run.invoke("input_bet_big_blinds", {{"label", label}, {"amount", "3"}});
        std::cout << "[reuse] bet on the old label right after: " << reply.dump() << std::endl;
        EXPECT_FALSE(reply.value("ok", true)) << reply;
        const std::set<json> refusals = {
            json{{"ok", false}, {"value", "Table window " + std::to_string(new_id) + " is no longer open"}},
            json{{"ok", false}, {"value", "Table with label '" + label + "' not found"}}};
        EXPECT_TRUE(refusals.count(reply)) << reply;
        EXPECT_EQ(reached(*a, from), std::vector<std::string>{});

        // Within two passes: the old HUD is gone; a poker window has a HUD of its own.
        const auto changed = Clock::now();
        if (c.poker) {
            EXPECT_TRUE(eventually(
                [&] {
                    auto now = hud_target_ids(run);
                    return now.size() == 1 && !old_huds.count(*now.begin()) && is_listed(run, label);
                },
                20s))
                << said(run);
            EXPECT_EQ(run.stdout_count("New poker window detected: "), detected + 1);
            EXPECT_TRUE(eventually([&] { return run.labels_of(kHudRoute) == std::vector<std::string>{label}; }, 20s));
        } else {
            EXPECT_TRUE(eventually(
                [&] { return hud_target_ids(run).empty() && !is_listed(run, label); }, 10s));
            std::this_thread::sleep_for(2500ms);  // more passes find nothing
            EXPECT_TRUE(hud_target_ids(run).empty());
            EXPECT_EQ(run.invoke("get_monitored_windows"), ok(json::array()));
            EXPECT_EQ(run.stdout_count("New poker window detected: "), detected);
        }
        std::cout << "[reuse] settled " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed).count()
                  << " ms after the new window" << std::endl;
        EXPECT_EQ(reached(*a, from), std::vector<std::string>{});
        a.reset();
        ASSERT_TRUE(eventually([&] { return run.invoke("get_monitored_windows") == ok(json::array()); }, 10s));
    }
}

// ---- a table minimised under a window manager --------------------------------

TEST(HudBetFaults, UnderAWindowManagerTheHudLeavesWithAMinimisedTableAndComesBack) {
    HudRun run;
    vm::test::Openbox wm(run.display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    auto a = run.open_table({.x = 100, .y = 50});
    a->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, a->label())) << said(run);
    auto hud = run.overlay(kHudRoute, a->label());
    ASSERT_TRUE(hud);
    json placed;
    ASSERT_TRUE(eventually(
        [&] {
            placed = hud->geometry();
            return placed[2] == 1000 && placed[3] == 700 && !windows_at(run.display(), placed[0].get<int>(), placed[1].get<int>(), 1000, 700).empty();
        },
        10s))
        << placed;
    std::cout << "[minimise] HUD at " << placed << std::endl;

    // Minimised by the client, by the user at the frame's button (and then
    // brought back by a bet), and right after a bet (which activates the
    // table through the window manager).
    for (const char* how : {"client", "button", "after a bet"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "after a bet") {
            ASSERT_EQ(run.invoke("input_bet_big_blinds", {{"label", a->label()}, {"amount", "2"}}), ok());
        }
        const auto minimised = Clock::now();
        if (std::string(how) == "button")
            xtest_click(run.display(), placed[0].get<int>() + 1000 - 43, placed[1].get<int>() - 11);
        else
            a->command("minimise");
        EXPECT_TRUE(eventually([&] { return windows_at(run.display(), placed[0].get<int>(), placed[1].get<int>(), 1000, 700).empty(); }, 5s))
            << "a window still stands where the table was; the HUD page says " << hud->geometry();
        std::cout << "[minimise] " << how << ": the HUD left after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - minimised).count() << " ms"
                  << std::endl;
        std::system(("DISPLAY=" + run.display() + " import -window root /tmp/bet_fault_minimised.png").c_str());
        for (const auto& w : e2e::x_windows(run.display()))
            if (w.viewable && w.width > 1)
                std::cout << "[minimise] window " << w.id << " " << w.wm_class << " at " << w.x << "," << w.y << " "
                          << w.width << "x" << w.height << std::endl;
        // A bet on a minimised table brings it back, like the client does.
        if (std::string(how) == "button") {
            const std::size_t from = a->line_count();
            EXPECT_EQ(run.invoke("input_bet_big_blinds", {{"label", a->label()}, {"amount", "7"}}), ok());
            EXPECT_EQ(last_text(*a, from), "7");
        } else {
            a->command("restore");
        }
        EXPECT_TRUE(eventually(
            [&] {
                const json g = hud->geometry();
                return g == placed && !windows_at(run.display(), placed[0].get<int>(), placed[1].get<int>(), 1000, 700).empty();
            },
            5s))
            << hud->geometry();
    }
    // The window manager shows another desktop: the table is off the
    // screen as if minimised, and so is its HUD.
    switch_desktop(run.display(), 1);
    EXPECT_TRUE(eventually([&] { return windows_at(run.display(), placed[0].get<int>(), placed[1].get<int>(), 1000, 700).empty(); }, 5s))
        << "a window still stands where the table was; the HUD page says " << hud->geometry();
    std::system(("DISPLAY=" + run.display() + " import -window root /tmp/bet_fault_other_desktop.png").c_str());
    switch_desktop(run.display(), 0);
    EXPECT_TRUE(eventually(
        [&] { return hud->geometry() == placed && !windows_at(run.display(), placed[0].get<int>(), placed[1].get<int>(), 1000, 700).empty(); },
        5s))
        << hud->geometry();
    std::system(("DISPLAY=" + run.display() + " import -window root /tmp/bet_fault_restored.png").c_str());
}

}  // namespace
}  // namespace hud
