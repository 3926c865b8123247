// A bet as the user's desk is during it: a side button held over another
// window, Control or Alt locked by sticky keys (Mod3 locked by Scroll Lock,
// which stops nothing), another program holding the keyboard or the mouse;
// a table whose client reads its input only after the bet (its process
// stopped); a single layout without Latin letters or digits, on a table
// that has read no key yet. One start of the real program under Xvfb
// serves every case.
#include "hud_support.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desk_hand.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

// Selected by Control+a where a layout has a, then by Home and Shift+End.
std::vector<std::string> whole(const std::string& amount, bool control_a = true) {
    std::vector<std::string> out = {click_at_bet_point(), "select all"};
    if (control_a) out.push_back("select all");
    for (std::size_t n = 1; n <= amount.size(); ++n) out.push_back("text " + amount.substr(0, n));
    return out;
}

// What W got from `from` on of clicks, releases, keys and the box's texts;
// motion only off the spot the user left the pointer on (the bet puts it
// back there).
std::vector<std::string> into(FakeTable& w, std::size_t from) {
    (void)w.state();
    std::vector<std::string> out;
    const auto lines = w.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& l = lines[i].text;
        const bool input = l.rfind("click ", 0) == 0 || l.rfind("release ", 0) == 0 || l.rfind("key ", 0) == 0 ||
                           l == "select all" || l.rfind("text ", 0) == 0 || l.rfind("motion ", 0) == 0;
        if (input && l != "motion x=200 y=150") out.push_back(l);
    }
    return out;
}

TEST(HudBetsAtTheDesk, HeldButtonsLocksAndGrabsLateClientsAndSingleLayouts) {
    HudRun run({.compositor = false});
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands({bet_box_at(builtin_bet_input())});
    auto w = run.open_table({.title = "Notes", .width = 400, .height = 300, .x = 1150, .y = 50, .report_pointer = true});
    w->command("move 1150 50");
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, table->label())) << said(run);
    DeskHand desk(run.display());
    const std::string id = std::to_string(table->window_id());
    const std::string display = run.display();
    auto bet = [&](const std::string& amount) {
        return run.invoke("input_bet_big_blinds", {{"label", table->label()}, {"amount", amount}});
    };

    // ---- held: let go 250 ms into the bet, or held 1.5 s -----------------------
    const std::string nothing = "; nothing was typed";
    const std::string button_held = "Bet stopped: a mouse button or a key is held down while betting on table window " +
                                    id + nothing;
    const std::string locked =
        "Bet stopped: a modifier key is locked (sticky keys) while betting on table window " + id + nothing;
    const std::string grabbed =
        "Bet stopped: another program holds the keyboard or the mouse while betting on table window " + id + nothing;
    // Scroll Lock bound to Mod3 and on, as a gaming keyboard's backlight
    // asks: no key of a bet reads otherwise with it, so no bet stops.
    auto lock = [&](unsigned mods, bool on) {
        vm::test::lock_modifiers(display, mods, on ? mods : 0);
        return (vm::test::keyboard_state(display).locked_mods & mods) == (on ? mods : 0u);
    };
    const unsigned num_lock = [&] {
        Display* d = XOpenDisplay(display.c_str());
        const unsigned m = XkbKeysymToModifiers(d, XK_Num_Lock);
        XCloseDisplay(d);
        return m;
    }();
    struct Held {
        const char* what;
        std::function<bool(bool)> hold;  // true once in place
        std::vector<std::string> own;    // what W gets of the hold itself
        std::string reply;
        bool stops = true;  // else the bet goes in whole, held or not
    } held[] = {
        {"button 8 over W", [&](bool on) { desk.button(on, 8); return true; },
         {"click x=200 y=150 button=8 box=0", "release x=200 y=150 button=8"}, button_held},
        {"button 9 over W", [&](bool on) { desk.button(on, 9); return true; },
         {"click x=200 y=150 button=9 box=0", "release x=200 y=150 button=9"}, button_held},
        {"Control locked",
         [&](bool on) {
             vm::test::lock_modifiers(display, ControlMask, on ? ControlMask : 0);
             return (vm::test::keyboard_state(display).locked_mods & ControlMask) == (on ? ControlMask : 0u);
         },
         {}, locked},
        {"Alt locked",
         [&](bool on) {
             vm::test::lock_modifiers(display, Mod1Mask, on ? Mod1Mask : 0);
             return (vm::test::keyboard_state(display).locked_mods & Mod1Mask) == (on ? Mod1Mask : 0u);
         },
         {}, locked},
        {"another program's keyboard grab", [&](bool on) { return desk.grab_keyboard(on); }, {}, grabbed},
        {"another program's pointer grab", [&](bool on) { return desk.grab_pointer(on); }, {}, grabbed},
        {"Mod3 locked", [&](bool on) { return lock(Mod3Mask, on); }, {}, "", false},
        {"Mod3 and Num Lock locked", [&](bool on) { return lock(Mod3Mask | num_lock, on); }, {}, "", false},
    };
    for (const Held& c : held) {
        for (const auto let_go : {250ms, 1500ms}) {
            SCOPED_TRACE(std::string(c.what) + " for " + std::to_string(let_go.count()) + " ms");
            table->command("reset");
            desk.move_to(1150 + 200, 50 + 150);
            desk.focus(w->window_id());
            (void)w->state();
            const std::size_t from = table->line_count(), from_w = w->line_count();
            ASSERT_TRUE(c.hold(true)) << "the hold did not take";
            const auto asked = Clock::now();
            Clock::time_point released{};
            std::thread hand_off([&] {
                std::this_thread::sleep_until(asked + let_go);
                released = Clock::now();
                ASSERT_TRUE(c.hold(false));
            });
            const json reply = bet("12.5");
            const auto replied = Clock::now();
            hand_off.join();
            std::cout << "[desk] " << c.what << " for " << let_go.count() << " ms: " << reply.dump() << " after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(replied - asked).count() << " ms"
                      << std::endl;
            (void)table->state();
            EXPECT_EQ(into(*w, from_w), c.own) << "W got something of the bet";
            if (let_go == 250ms || !c.stops) {
                EXPECT_EQ(reply, ok());
                EXPECT_EQ(table->box_text(), "12.5");
                EXPECT_EQ(table->input_lines(from), whole("12.5"));
                const auto click = table->wait_for("click ", from, 0ms);
                if (c.stops) {
                    EXPECT_TRUE(click && click->read_at > released) << "the bet clicked while the desk held on";
                }
            } else {
                EXPECT_EQ(reply, error(c.reply));
                EXPECT_LT(replied, released) << "the reply waited for the let go";
                EXPECT_EQ(table->box_text(), "999");
                EXPECT_EQ(table->input_lines(from), std::vector<std::string>{});
                EXPECT_EQ(table->lines_with("key ", from).size(), 0u);
            }
        }
    }

    // ---- the late client: stopped from before the bet until after the reply ----
    struct Late {
        const char* name;
        vm::test::KeyboardSetting keyboard;
        bool control_a = true;
    } late[] = {
        {"lt (digits on the level-3 shift, lent)", {.layouts = "lt"}},
        {"th alone (every digit lent)", {.layouts = "th"}, false},
        {"gr alone (no a: Home and Shift+End alone)", {.layouts = "gr"}, false},
        {"fr", {.layouts = "fr"}},
        {"us,ru with ru", {.layouts = "us,ru", .group = 1}},
        {"us", {.layouts = "us"}},
    };
    bool control_a = true;
    auto stopped = [&](const std::vector<std::string>& amounts) {
        const std::size_t from = table->line_count();
        ASSERT_EQ(::kill(pid_t(table->pid()), SIGSTOP), 0);
        std::vector<json> replies;
        for (const auto& a : amounts) replies.push_back(bet(a));
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(::kill(pid_t(table->pid()), SIGCONT), 0);
        std::vector<std::string> expected;
        for (const auto& a : amounts) {
            const auto one = whole(a, control_a);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        for (const json& r : replies) EXPECT_EQ(r, ok());
        EXPECT_EQ(table->box_text(), amounts.back());
        EXPECT_EQ(table->input_lines(from), expected);
        std::cout << "[desk] late client: " << replies.front().dump() << ", box \"" << table->box_text() << "\""
                  << std::endl;
    };
    desk.focus(table->window_id());
    for (const Late& c : late) {
        SCOPED_TRACE(c.name);
        control_a = c.control_a;
        vm::test::set_keyboard(display, c.keyboard);
        ASSERT_EQ(vm::test::keyboard_differs(display, c.keyboard), "") << "the layout did not take";
        for (const char* amount : {"0.06", "12.5"}) {
            SCOPED_TRACE(amount);
            table->command("reset");
            stopped({amount});
        }
        table->command("reset");
        // Stopped across both: the second bet takes the first's lent keys
        // again, which the client still reads as they were.
        stopped({"0.06", "12.5"});
        EXPECT_EQ(vm::test::keyboard_differs(display, c.keyboard), "") << "the bet changed the keyboard";
    }

    // ---- single layouts without Latin letters or ASCII digits on a plain key ---
    // Each on a table that has read no key yet; Home and Shift+End select
    // the text wherever the caret is.
    auto select_keys = [&](FakeTable& t, std::size_t from, std::size_t count = 3) {
        std::vector<std::string> out;
        for (const auto& l : t.lines_with("key ", from)) {
            if (l.text.find(" box=1") == std::string::npos) continue;
            out.push_back(l.text.substr(4, l.text.find(' ', 4) - 4));
            if (out.size() == count) break;
        }
        return out;
    };
    // Each new one on top of the last; none closed, so no window id comes
    // back under another table.
    std::vector<std::unique_ptr<FakeTable>> fresh_tables;
    auto open_fresh = [&] {
        fresh_tables.push_back(run.open_table({.x = 100, .y = 50}));
        return fresh_tables.back().get();
    };
    for (const char* layout : {"ru", "gr", "ir", "th", "af"}) {
        SCOPED_TRACE(layout);
        vm::test::set_keyboard(display, {.layouts = layout});
        FakeTable* fresh = open_fresh();
        fresh->commands({bet_box_at(builtin_bet_input())});
        ASSERT_TRUE(listed(run, fresh->label())) << said(run);
        const bool caret_anywhere = std::string(layout) == "gr" || std::string(layout) == "ir";
        for (const char* amount : {"0.06", "12.5"}) {
            const bool every_caret = caret_anywhere && std::string(amount) == "12.5";
            for (int caret : every_caret ? std::vector<int>{-1, 0, 1, 2} : std::vector<int>{-1}) {
                SCOPED_TRACE(std::string(amount) + ", caret " + std::to_string(caret));
                fresh->commands({"reset", "caret " + std::to_string(caret)});
                const std::size_t from = fresh->line_count();
                EXPECT_EQ(run.invoke("input_bet_big_blinds", {{"label", fresh->label()}, {"amount", amount}}), ok());
                EXPECT_EQ(fresh->box_text(), amount);
                EXPECT_EQ(fresh->input_lines(from), whole(amount, false));
                EXPECT_EQ(select_keys(*fresh, from), (std::vector<std::string>{"Home", "Shift_L", "End"}));
            }
        }
    }
    // Where a layout has a, Control and a select it first.
    for (const vm::test::KeyboardSetting& keyboard :
         {vm::test::KeyboardSetting{.layouts = "us"}, vm::test::KeyboardSetting{.layouts = "us,ru", .group = 1}}) {
        SCOPED_TRACE(keyboard.layouts);
        vm::test::set_keyboard(display, keyboard);
        FakeTable* fresh = open_fresh();
        fresh->commands({bet_box_at(builtin_bet_input()), "caret 1"});
        ASSERT_TRUE(listed(run, fresh->label())) << said(run);
        const std::size_t from = fresh->line_count();
        EXPECT_EQ(run.invoke("input_bet_big_blinds", {{"label", fresh->label()}, {"amount", "12.5"}}), ok());
        EXPECT_EQ(fresh->box_text(), "12.5");
        EXPECT_EQ(fresh->input_lines(from), whole("12.5"));
        EXPECT_EQ(select_keys(*fresh, from, 5),
                  (std::vector<std::string>{"Control_L", "a", "Home", "Shift_L", "End"}));
    }
    vm::test::set_keyboard(display, {});
}

}  // namespace
}  // namespace hud
