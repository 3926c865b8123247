// A bet under maps whose "." in the active group only the keypad's point
// key gives (on its Shift level with Num Lock off), beside us, am alone and
// Neo with and without its locked layer: into a Qt 6 QLineEdit, a GTK 3
// GtkEntry and the fake table side by side, and, on the fake table, the key
// codes each bet presses as the server saw them, none of which may be a key
// of the user's keypad: a client may read such a key by its movement keysym
// (Wine takes Shift with the keypad's Delete for Shift+Delete). The real
// program under Xvfb without a window manager, one start per test.
#include "bet_tables.h"
#include "hud_support.h"
#include "point_rows.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#ifndef VM_QT_TABLE
#error "VM_QT_TABLE must name the Qt table"
#endif
#ifndef VM_GTK_TABLE
#error "VM_GTK_TABLE must name the GTK table"
#endif

namespace hud {
namespace {

std::string lock_text(const point::KeypadRow& row) {
    if (row.map.locked) return "Mod2 locked";
    return row.num_lock ? "Num Lock on" : "Num Lock off";
}

// A client of the test's own: the key codes each bet presses as the server
// saw them, from any device (XTest's among them), before any grab or focus
// decides where they go, and a look at the map and the keys down.
class KeyWatch {
public:
    explicit KeyWatch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) throw std::runtime_error("no display " + display);
        raw_ = std::make_unique<vm::test::RawKeys>(d_);
    }
    ~KeyWatch() {
        raw_.reset();
        XCloseDisplay(d_);
    }
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    // The key codes pressed since the last call, in the server's order.
    std::vector<int> since() {
        // This connection's own events read too: Xlib's copy of the map,
        // which names the keys, then follows the keys lent since.
        XSync(d_, False);
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
        }
        const std::vector<int> all = raw_->codes();
        std::vector<int> out(all.begin() + std::ptrdiff_t(seen_), all.end());
        seen_ = all.size();
        return out;
    }
    // A key code with the keysym its first level has now, for a summary.
    std::string name(int kc) {
        const KeySym sym = XkbKeycodeToKeysym(d_, KeyCode(kc), 0, 0);
        const char* text = sym == NoSymbol ? nullptr : XKeysymToString(sym);
        return std::to_string(kc) + "(" + (text ? text : "-") + ")";
    }
    Display* get() const { return d_; }

private:
    Display* d_;
    std::unique_ptr<vm::test::RawKeys> raw_;
    std::size_t seen_ = 0;
};

struct Client {
    std::string name;
    std::string label;
    std::function<void()> reset;
    std::function<std::string(const std::string& want)> box;
};

// Each reply "ok" with exactly the amount in the box, in every toolkit's
// box and the fake's, whichever way the point reached it.
TEST(HudBetsUnderAKeypadPoint, EveryToolkitBoxGetsTheWholeAmount) {
    HudRun run({.compositor = false, .screen = "2200x1560x24"});
    ToolkitTable qt(run.display(), VM_QT_TABLE, "NLH 0.05/0.10 Qt", 40, 40);
    ToolkitTable gtk(run.display(), VM_GTK_TABLE, "NLH 0.05/0.10 GTK", 1140, 40);
    auto fake = run.open_table({.x = 40, .y = 820});
    fake->commands({bet_box_at(builtin_bet_input())});
    const Client clients[] = {
        {"Qt", qt.label(), [&] { qt.reset(); }, [&](const std::string& want) { return qt.settled_box(want); }},
        {"GTK", gtk.label(), [&] { gtk.reset(); }, [&](const std::string& want) { return gtk.settled_box(want); }},
        {"fake", fake->label(), [&] { fake->command("reset"); },
         [&](const std::string& want) {
             eventually([&] { return fake->box_text() == want; }, 2s);
             return fake->box_text();
         }},
    };
    ASSERT_EQ(run.start_monitoring(), ok());
    for (const Client& c : clients) ASSERT_TRUE(listed(run, c.label)) << c.name << said(run);

    std::ostringstream summary;
    int whole = 0, wrong = 0;
    for (const point::KeypadRow& row : point::kKeypadRows) {
        const std::string lock = lock_text(row);
        SCOPED_TRACE(std::string(row.map.name) + ", " + lock);
        ASSERT_EQ(point::set_map(run.display(), row.map, row.num_lock), "");
        for (const Client& c : clients) {
            for (const std::string amount : point::kAmounts) {
                SCOPED_TRACE(c.name + ", " + amount);
                c.reset();
                const json reply = run.invoke("input_bet_big_blinds", {{"label", c.label}, {"amount", amount}});
                const std::string box = c.box(amount);
                summary << "[keypad] " << row.map.name << " | " << lock << " | " << c.name << " | " << amount
                        << " | " << (reply == ok() ? std::string("ok") : reply.value("value", reply.dump())) << " | \""
                        << box << "\"\n";
                EXPECT_EQ(reply, ok());
                EXPECT_EQ(box, amount);
                (reply == ok() && box == amount ? whole : wrong) += 1;
            }
        }
    }
    std::cout << summary.str() << "[keypad] whole " << whole << ", wrong " << wrong << std::endl;
    vm::test::set_keyboard(run.display(), {});
}

// No bet presses a key of the user's keypad, as the map was before the
// bet, whatever it lends; where the layout has its own key for every
// character (us, Neo unlocked) nothing is lent and each is typed on it. 9
// and 0 too: Neo's keypad digits sit on letter keys' level 5, its keypad
// comma on the point key's level 1. Every key is up after each bet.
TEST(HudBetsUnderAKeypadPoint, NoBetPressesAKeyOfTheUsersKeypad) {
    HudRun run({.compositor = false});
    auto fake = run.open_table({.x = 100, .y = 50});
    fake->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, fake->label())) << said(run);
    KeyWatch raw(run.display());

    std::ostringstream summary;
    int clean = 0, bets = 0;
    for (const point::KeypadRow& row : point::kKeypadRows) {
        const std::string lock = lock_text(row);
        SCOPED_TRACE(std::string(row.map.name) + ", " + lock);
        ASSERT_EQ(point::set_map(run.display(), row.map, row.num_lock), "");
        // The user's map: the lent keys of the row's earlier bets are the
        // program's, and their keypad keysyms are what it lends.
        const std::set<int> keypad = point::keypad_keys(run.display());
        ASSERT_FALSE(keypad.empty()) << "the map has no keypad";
        const std::set<int> spare = vm::test::empty_codes(raw.get());
        for (const std::string amount : {"12.5", "0.06", "90.5"}) {
            SCOPED_TRACE(amount);
            ++bets;
            fake->command("reset");
            raw.since();
            const json reply = run.invoke("input_bet_big_blinds", {{"label", fake->label()}, {"amount", amount}});
            eventually([&] { return fake->box_text() == amount; }, 2s);
            const std::string box = fake->box_text();
            const std::vector<int> pressed = raw.since();
            std::string pressed_text, keypad_text;
            for (int kc : pressed) {
                pressed_text += " " + raw.name(kc);
                if (keypad.count(kc)) keypad_text += " " + raw.name(kc);
            }
            const std::vector<int> down = vm::test::keys_down(raw.get());
            summary << "[keypad-keys] " << row.map.name << " | " << lock << " | " << amount << " | "
                    << (reply == ok() ? std::string("ok") : reply.value("value", reply.dump())) << " | \"" << box
                    << "\" | pressed" << pressed_text << " | keypad" << (keypad_text.empty() ? " none" : keypad_text)
                    << "\n";
            EXPECT_EQ(reply, ok());
            EXPECT_EQ(box, amount);
            EXPECT_EQ(keypad_text, "") << "a key of the user's keypad was pressed";
            EXPECT_EQ(down, std::vector<int>{}) << "a key is down after the bet";
            bool own = true;
            if (row.map.own_point && !row.map.lent_digits) {
                EXPECT_EQ(vm::test::empty_codes(raw.get()), spare) << "a key was lent where the layout has them all";
                for (const char ch : amount) {
                    const std::set<int> keys = point::own_keys(run.display(), ch == '.' ? XK_period : XK_0 + (ch - '0'));
                    const bool typed = std::any_of(keys.begin(), keys.end(), [&](int kc) {
                        return std::find(pressed.begin(), pressed.end(), kc) != pressed.end();
                    });
                    EXPECT_TRUE(typed) << "\"" << ch << "\" not typed on the layout's own key";
                    own = own && typed;
                }
            }
            if (reply == ok() && box == amount && keypad_text.empty() && down.empty() && own) ++clean;
        }
    }
    std::cout << summary.str() << "[keypad-keys] whole and off the keypad " << clean << " of " << bets << std::endl;
    vm::test::set_keyboard(run.display(), {});
}

}  // namespace
}  // namespace hud
