// A bet into a Win32 table under Wine whose process started before the keys
// the bet types were lent: a refused bet's lend, another table's bet, a
// killed run's keys left in the map. And bets while MouseKeys is on, which
// gives the keypad's keysyms pointer actions, into the Wine EDITs and the
// Qt and GTK boxes. The real program under Xvfb, no window manager, layout
// lt (its digits sit on the level-3 shift, so every digit is lent a key as
// the keypad's), the Win32 table of tools/wine_table in a prefix of the
// test's own.
#include "bet_tables.h"
#include "hud_support.h"
#include "wine_bets.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desk_hand.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#ifndef VM_QT_TABLE
#error "VM_QT_TABLE must name the Qt table"
#endif
#ifndef VM_GTK_TABLE
#error "VM_GTK_TABLE must name the GTK table"
#endif

namespace hud {
namespace {

namespace fs = std::filesystem;
using vm::test::WinePrefix;
using vm::test::WineTable;

const vm::test::KeyboardSetting kLt{.layouts = "lt"};

// Room for three tables side by side and a place off all of them.
const std::string kScreen = "2400x1600x24";
constexpr int kWineX = 100, kWineY = 60;
constexpr int kQtX = 1250, kQtY = 60;
constexpr int kGtkX = 1250, kGtkY = 850;
constexpr int kOffX = 2350, kOffY = 1580;

std::string shot(const std::string& display, const std::string& name) {
    const std::string file = (fs::path(::testing::TempDir()) / ("wine-lend-" + name + ".png")).string();
    const std::string cmd = "DISPLAY=" + display + " import -window root '" + file + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? file : std::string();
}

// A client of the test's own on the run's display: the user's other hand,
// and a look at the pointer, the buttons, the keys and the map.
class Desk : public DeskHand {
public:
    explicit Desk(const std::string& display) : DeskHand(display) {
        Display* d = get();
        int op = 0, event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(d, "XInputExtension", &op, &event, &error) || XIQueryVersion(d, &major, &minor))
            throw std::runtime_error("no XInput 2");
        int n = 0;
        XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &n);
        for (int i = 0; i < n; ++i) {
            if (info[i].use == XIMasterPointer) master_pointer_ = info[i].deviceid;
            if (info[i].use == XISlaveKeyboard && std::string(info[i].name).find(" XTEST keyboard") != std::string::npos)
                xtest_keyboard_ = info[i].deviceid;
        }
        XIFreeDeviceInfo(info);
    }

    // Done once this returns, so the bet after it starts from there.
    void move_to(int x, int y) {
        DeskHand::move_to(x, y);
        XSync(get(), False);
    }
    void tap(KeySym sym) {
        key(sym, true);
        std::this_thread::sleep_for(30ms);
        key(sym, false);
    }
    // The buttons the master pointer has down, whichever device pressed them.
    std::vector<int> buttons_down() {
        Window root, child;
        double rx, ry, wx, wy;
        XIButtonState buttons{};
        XIModifierState mods{};
        XIGroupState group{};
        std::vector<int> out;
        if (!XIQueryPointer(get(), master_pointer_, DefaultRootWindow(get()), &root, &child, &rx, &ry, &wx, &wy, &buttons,
                            &mods, &group))
            return {-1};
        for (int b = 1; b < buttons.mask_len * 8; ++b)
            if (XIMaskIsSet(buttons.mask, b)) out.push_back(b);
        XFree(buttons.mask);
        return out;
    }
    std::vector<int> keys_down() { return vm::test::keys_down(get()); }
    // Which of these key codes carry anything on the XTest keyboard, where
    // keys are lent: a keysym, a key type or interpretation of their own, an
    // action. Empty when none does.
    std::string not_spare(const std::set<int>& codes) {
        XkbDescPtr xkb =
            XkbGetMap(get(), XkbKeyTypesMask | XkbKeySymsMask | XkbExplicitComponentsMask | XkbKeyActionsMask,
                      unsigned(xtest_keyboard_));
        if (!xkb) throw std::runtime_error("no keyboard map");
        std::string out;
        for (int kc : codes) {
            if (kc < xkb->min_key_code || kc > xkb->max_key_code) continue;
            const int groups = XkbKeyNumGroups(xkb, kc);
            const unsigned explicit_parts = xkb->server->c_explicit[kc];
            const bool actions = XkbKeyHasActions(xkb, kc);
            if (groups || explicit_parts || actions)
                out += " " + std::to_string(kc) + " (groups " + std::to_string(groups) + ", explicit " +
                       std::to_string(explicit_parts) + (actions ? ", actions)" : ")");
        }
        XkbFreeKeyboard(xkb, 0, True);
        return out;
    }
    // Each key code of the XTest keyboard that carries a digit's or the
    // point's keypad keysym, in any group and at any level, with those
    // keysyms.
    std::map<int, std::set<KeySym>> keypad_codes() {
        std::map<int, std::set<KeySym>> out;
        XkbDescPtr xkb = XkbGetMap(get(), XkbKeyTypesMask | XkbKeySymsMask, unsigned(xtest_keyboard_));
        if (!xkb) throw std::runtime_error("no keyboard map");
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
            for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g)
                for (int l = 0; l < XkbKeyGroupWidth(xkb, kc, g); ++l) {
                    const KeySym s = XkbKeySymEntry(xkb, kc, l, g);
                    if ((s >= XK_KP_0 && s <= XK_KP_9) || s == XK_KP_Decimal) out[kc].insert(s);
                }
        XkbFreeKeyboard(xkb, 0, True);
        return out;
    }

private:
    int master_pointer_ = 2;
    int xtest_keyboard_ = XkbUseCoreKbd;
};

std::string keypad_text(const std::map<int, std::set<KeySym>>& codes) {
    std::string out;
    for (const auto& [kc, syms] : codes) {
        out += " " + std::to_string(kc) + ":";
        for (KeySym s : syms) out += std::string(" ") + XKeysymToString(s);
    }
    return out.empty() ? " none" : out;
}

std::string list_text(const std::vector<int>& v) {
    std::string out;
    for (int i : v) out += (out.empty() ? "" : " ") + std::to_string(i);
    return "[" + out + "]";
}

// A bet as the table took it.
struct Outcome {
    json reply;
    std::string box;
    long ms = 0;
    bool ok() const { return reply == hud::ok(); }
    std::string reply_text() const { return ok() ? "ok" : reply.value("value", reply.dump()); }
};

// The client a bet goes into: its label and how its box is reset and read.
struct Target {
    std::string name;
    std::string label;
    std::function<void()> reset;
    std::function<std::string(const std::string& want)> settled_box;
    // The texts the box held since the reset, where the table tells them.
    std::function<std::string()> history = [] { return std::string(); };
};

Target wine_target(const std::string& name, const std::string& label, WineTable& t) {
    auto box = std::make_shared<WineBox>(t);
    return {name, label, [box] { box->reset(); }, [box](const std::string& want) { return box->settled(want); },
            [box] { return box->since_reset(); }};
}
Target toolkit_target(const std::string& name, ToolkitTable& t) {
    return {name, t.label(), [&t] { t.reset(); }, [&t](const std::string& want) { return t.settled_box(want); }};
}

// A bet of `amount` big blinds into the target, its box reset first over
// the table's own channel (no key), and its summary line under `tag`.
Outcome bet(HudRun& run, const Target& target, const std::string& amount, const std::string& tag,
            const std::string& row, std::ostringstream& summary) {
    target.reset();
    const auto asked = Clock::now();
    Outcome o;
    o.reply = run.invoke("input_bet_big_blinds", {{"label", target.label}, {"amount", amount}});
    o.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    o.box = target.settled_box(o.ok() ? amount : "999");
    std::ostringstream line;
    line << "[" << tag << "] " << row << " | " << target.name << " | " << amount << " BB | " << o.reply_text()
         << " | \"" << o.box << "\" | " << o.ms << " ms |" << target.history();
    summary << line.str() << "\n";
    std::cout << line.str() << std::endl;
    // The screen after each bet, to look at, when asked for.
    static int count = 0;
    keep_screenshot(run.display(), "VM_HUD_WINE_LEND_SHOTS", tag + "-" + std::to_string(::getpid()) + "-" +
                                                                 std::to_string(++count));
    return o;
}

// ---- a Wine table started before the lend -----------------------------------------

enum class Before { refused_lend, other_table, kept_and_new, killed_run };

struct LendRow {
    const char* name;
    Before before;
    const char* amount;  // the bet under test
};

const LendRow kLendRows[] = {
    // The user clicks again after a refusal: the refused bet lent the keys,
    // and the Wine process has heard nothing of them.
    {"(a) after a refused bet", Before::refused_lend, "12.5"},
    {"(a) after a refused bet", Before::refused_lend, "0.06"},
    // A second client open beside it: its bet lent the digits.
    {"(b) after the Qt table's bet", Before::other_table, "12.5"},
    {"(b) after the Qt table's bet", Before::other_table, "0.06"},
    // 0 and 6 kept from the Qt table's 0.06, 1 lent anew, in one bet.
    {"(c) after the Qt table's 0.06", Before::kept_and_new, "10.6"},
    // The program restarted while the client keeps running: the new run
    // puts the killed one's keys back as it starts, and lends anew.
    {"(d) after a killed run, its keys put back as the next starts", Before::killed_run, "12.5"},
    {"(d) after a killed run, its keys put back as the next starts", Before::killed_run, "0.06"},
};

class HudBetsIntoAWineTableStartedBeforeTheLend : public ::testing::TestWithParam<Edit> {};

// Each row on a Wine table process of its own, started once the layout is
// set and sent no key before the bet under test: that bet replies "ok" with
// exactly the amount in the box. A run started after a kill puts the
// killed run's keys back as it starts, and leaves no keypad keysym on a
// spare key code when it ends.
TEST_P(HudBetsIntoAWineTableStartedBeforeTheLend, EachRowGetsTheWholeAmount) {
    if (const std::string missing = vm::test::wine_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const Edit& edit = GetParam();
    // The first run holds the display; the runs after a kill use it.
    HudRun first({.compositor = false, .screen = kScreen});
    std::unique_ptr<HudRun> later;
    auto program = [&]() -> HudRun& { return later ? *later : first; };
    const std::string display = first.display();
    e2e::TempFolder folder;
    WinePrefix prefix(folder.path(), display);
    std::cout << "[wine-lend] prefix made in " << prefix.boot_time().count() << " ms" << std::endl;
    ToolkitTable qt(display, VM_QT_TABLE, "NLH 0.05/0.10 Qt", kQtX, kQtY);
    ASSERT_EQ(first.start_monitoring(), ok());
    ASSERT_TRUE(listed(first, qt.label())) << said(first);
    Desk desk(display);
    std::ostringstream summary;
    int whole = 0, rows = 0;

    std::string last_wine_label;
    int n = 0;
    for (const LendRow& row : kLendRows) {
        const std::string name = std::string(row.name) + " " + row.amount;
        SCOPED_TRACE(name);
        ++rows;
        // The keys lent in the last row go with the map: this row lends its own.
        vm::test::set_keyboard(display, kLt);
        ASSERT_EQ(vm::test::keyboard_differs(display, kLt), "") << "the layout did not take";
        const auto layout_keypad = desk.keypad_codes();
        const std::set<int> spare = vm::test::empty_codes(desk.get());
        desk.move_to(kOffX, kOffY);
        // The last row's table has gone, and its HUD with it.
        if (!last_wine_label.empty()) {
            ASSERT_TRUE(eventually([&] { return !is_listed(program(), last_wine_label); }, 15s)) << said(program());
        }

        const std::string title = "NLH 0.05/0.10 Wine " + std::to_string(++n);
        auto wine = std::make_unique<WineTable>(
            prefix, WineTable::Options{.exe = edit.exe, .title = title, .x = kWineX, .y = kWineY, .pot = "$25"});
        const std::string label = label_by_title(program(), title);
        ASSERT_FALSE(label.empty()) << "the monitor did not list the Wine table" << said(program());
        last_wine_label = label;
        const Target wine_box = wine_target(edit.name, label, *wine);
        const Target qt_box = toolkit_target("Qt", qt);

        bool restarted = false;
        switch (row.before) {
        case Before::refused_lend: {
            // The user's button held on another window from before the bet
            // to its reply: the bet lends its keys, then refuses at the move.
            desk.button(true, 1);
            const Outcome o =
                bet(program(), wine_box, row.amount, "wine-lend", name + ", first, button 1 held", summary);
            desk.button(false, 1);
            EXPECT_EQ(o.reply, error("Bet stopped: a mouse button or a key is held down while betting on table "
                                     "window " + label.substr(4) + "; nothing was typed"));
            EXPECT_EQ(o.box, "999");
            std::this_thread::sleep_for(1500ms);
            break;
        }
        case Before::other_table:
        case Before::kept_and_new: {
            const std::string amount = row.before == Before::other_table ? row.amount : "0.06";
            const Outcome o = bet(program(), qt_box, amount, "wine-lend", name + ", before", summary);
            EXPECT_EQ(o.reply, ok());
            EXPECT_EQ(o.box, amount);
            break;
        }
        case Before::killed_run: {
            const Outcome o =
                bet(program(), qt_box, row.amount, "wine-lend", name + ", before, the run then killed", summary);
            EXPECT_EQ(o.reply, ok());
            EXPECT_EQ(o.box, row.amount);
            ASSERT_EQ(::kill(program().pid(), SIGKILL), 0);
            ASSERT_TRUE(program().run().child->wait_for_exit(5s)) << "the program outlived SIGKILL";
            std::cout << "[wine-lend] " << name
                      << ": keypad keysyms after the kill:" << keypad_text(desk.keypad_codes())
                      << std::endl;
            later = std::make_unique<HudRun>(HudRun::Options{.compositor = false, .display = display});
            ASSERT_EQ(later->start_monitoring(), ok());
            ASSERT_EQ(label_by_title(*later, title), label) << said(*later);
            ASSERT_TRUE(listed(*later, qt.label())) << said(*later);
            restarted = true;
            break;
        }
        }
        if (row.before == Before::killed_run) {
            // The run that starts after a kill puts the killed run's keys
            // back first: the bet under test lends anew, into a table that
            // started before.
            EXPECT_EQ(keypad_text(desk.keypad_codes()), keypad_text(layout_keypad))
                << "the killed run's keys are still lent after the next run started";
        } else {
            // What the row stands for: keys lent after the Wine process
            // started, before the bet under test.
            ASSERT_NE(keypad_text(desk.keypad_codes()), keypad_text(layout_keypad)) << "nothing was lent before the bet";
        }

        const Outcome o = bet(program(), wine_box, row.amount, "wine-lend", name, summary);
        EXPECT_EQ(o.reply, ok());
        EXPECT_EQ(o.box, row.amount) << (o.ok() ? "an \"ok\" over a box that holds something else" : "");
        if (o.ok() && o.box == row.amount)
            ++whole;
        else
            std::cout << "[wine-lend] screenshot: "
                      << shot(display, (edit.exe == kEdits[0].exe ? "plain-" : "cc6-") + std::to_string(n))
                      << std::endl;
        EXPECT_EQ(desk.buttons_down(), std::vector<int>{}) << "a button is down after the bet";
        EXPECT_EQ(desk.keys_down(), std::vector<int>{}) << "a key is down after the bet";

        if (restarted) {
            // Closed as the user closes it: every key it lent carries
            // nothing again, the layout's own keypad as it was.
            ASSERT_EQ(::kill(later->pid(), SIGTERM), 0);
            const auto exit = later->run().child->wait_for_exit(5s);
            ASSERT_TRUE(exit) << "still running 5 s after SIGTERM";
            EXPECT_TRUE(exit->exited && exit->code == 0) << "exit " << exit->code;
            const auto left = desk.keypad_codes();
            std::cout << "[wine-lend] " << name << ": keypad keysyms after the restarted run's end:"
                      << keypad_text(left) << " (the layout's:" << keypad_text(layout_keypad) << ")" << std::endl;
            EXPECT_EQ(keypad_text(left), keypad_text(layout_keypad)) << "a lent key is still in the map";
            EXPECT_EQ(desk.not_spare(spare), "") << "spare key codes left carrying something";
            // The next row with a program of its own.
            later = std::make_unique<HudRun>(HudRun::Options{.compositor = false, .display = display});
            ASSERT_EQ(later->start_monitoring(), ok());
            ASSERT_TRUE(listed(*later, qt.label())) << said(*later);
            last_wine_label.clear();
        }
        wine.reset();
    }
    vm::test::set_keyboard(display, {});
    std::cout << summary.str() << "[wine-lend] " << edit.name << ": whole " << whole << " of " << rows << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Edits, HudBetsIntoAWineTableStartedBeforeTheLend, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return info.index == 0 ? std::string("Plain") : std::string("Cc6"); });

// ---- MouseKeys on ---------------------------------------------------------------------

// Whether the physical keypad's 4 (KP_Left with Num Lock off), sent by
// XTest, moves the pointer: MouseKeys acting. The pointer goes back.
bool keypad_4_moves_the_pointer(Desk& desk) {
    desk.move_to(kOffX, kOffY);
    std::this_thread::sleep_for(50ms);
    desk.tap(XK_KP_Left);
    std::this_thread::sleep_for(200ms);
    const auto [x, y] = desk.where();
    std::cout << "[wine-mousekeys] keypad 4 from (" << kOffX << ", " << kOffY << "): pointer at (" << x << ", " << y
              << ")" << std::endl;
    desk.move_to(kOffX, kOffY);
    return x < kOffX && y == kOffY;
}

// MouseKeys on while it lives.
struct MouseKeysOn {
    std::string display;
    explicit MouseKeysOn(std::string d) : display(std::move(d)) { vm::test::set_mouse_keys(display, true); }
    ~MouseKeysOn() { vm::test::set_mouse_keys(display, false); }
};

// With MouseKeys on, a lent key is no mouse key: every bet into every
// client replies "ok" with exactly the amount, and leaves no button or key
// down and the pointer where it was.
TEST(HudBetsUnderMouseKeys, EveryClientGetsTheWholeAmountAndNoButtonOrKeyStaysDown) {
    if (const std::string missing = vm::test::wine_missing(); !missing.empty()) GTEST_SKIP() << missing;
    HudRun run({.compositor = false, .screen = kScreen});
    const std::string display = run.display();
    e2e::TempFolder folder;
    WinePrefix prefix(folder.path(), display);
    std::cout << "[wine-mousekeys] prefix made in " << prefix.boot_time().count() << " ms" << std::endl;
    ToolkitTable qt(display, VM_QT_TABLE, "NLH 0.05/0.10 Qt", kQtX, kQtY);
    ToolkitTable gtk(display, VM_GTK_TABLE, "NLH 0.05/0.10 GTK", kGtkX, kGtkY);
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, qt.label())) << said(run);
    ASSERT_TRUE(listed(run, gtk.label())) << said(run);
    Desk desk(display);
    std::ostringstream summary;
    int whole = 0, bets = 0;

    vm::test::set_keyboard(display, kLt);
    ASSERT_EQ(vm::test::keyboard_differs(display, kLt), "");
    MouseKeysOn mouse_keys(display);
    EXPECT_TRUE(keypad_4_moves_the_pointer(desk)) << "MouseKeys is not acting before the rows";

    enum class Client { wine_plain, wine_cc6, qt, gtk };
    for (const Client client : {Client::wine_plain, Client::wine_cc6, Client::qt, Client::gtk}) {
        // Each client's first bet lends its keys anew: what a Wine process
        // started before a lend misses stays out of these rows.
        vm::test::set_keyboard(display, kLt);
        vm::test::set_mouse_keys(display, true);
        std::unique_ptr<WineTable> wine;
        Target target;
        if (client == Client::wine_plain || client == Client::wine_cc6) {
            const Edit& edit = kEdits[client == Client::wine_plain ? 0 : 1];
            const std::string title = std::string("NLH 0.05/0.10 Wine ") + (client == Client::wine_plain ? "A" : "B");
            wine = std::make_unique<WineTable>(
                prefix, WineTable::Options{.exe = edit.exe, .title = title, .x = kWineX, .y = kWineY, .pot = "$25"});
            const std::string label = label_by_title(run, title);
            ASSERT_FALSE(label.empty()) << "the monitor did not list the Wine table" << said(run);
            target = wine_target(edit.name, label, *wine);
        } else {
            target = toolkit_target(client == Client::qt ? "Qt" : "GTK", client == Client::qt ? qt : gtk);
        }
        for (const std::string amount : {"12.4", "0.06", "12.5"}) {
            SCOPED_TRACE(target.name + ", " + amount);
            ++bets;
            std::this_thread::sleep_for(kApart);
            desk.move_to(kOffX, kOffY);
            const auto before = desk.where();
            const Outcome o = bet(run, target, amount, "wine-mousekeys", "MouseKeys", summary);
            const auto buttons = desk.buttons_down();
            const auto keys = desk.keys_down();
            const auto after = desk.where();
            EXPECT_EQ(o.reply, ok());
            EXPECT_EQ(o.box, amount);
            EXPECT_EQ(buttons, std::vector<int>{}) << "a button is down after the bet";
            EXPECT_EQ(keys, std::vector<int>{}) << "a key is down after the bet";
            EXPECT_EQ(after, before) << "the pointer is not where it was";
            const bool clean = buttons.empty() && keys.empty() && after == before;
            if (o.ok() && o.box == amount && clean) ++whole;
            if (!clean) {
                std::ostringstream line;
                line << "[wine-mousekeys]   after it: buttons down " << list_text(buttons) << ", keys down "
                     << list_text(keys) << ", pointer (" << after.first << ", " << after.second << ") from ("
                     << before.first << ", " << before.second << ")";
                summary << line.str() << "\n";
                std::cout << line.str() << std::endl;
            }
        }
        // What a bet left locked goes before the next client's rows, each
        // client measured on its own: the physical keypad's Delete unlocks
        // a button MouseKeys locked, and what XTest holds is let go.
        if (!desk.buttons_down().empty()) {
            std::cout << "[wine-mousekeys] " << target.name << ": buttons down " << list_text(desk.buttons_down())
                      << " after its rows; screenshot: " << shot(display, "mousekeys-" + std::to_string(bets))
                      << std::endl;
            desk.move_to(kOffX, kOffY);
            desk.tap(XK_KP_Delete);
            for (unsigned b = 1; b <= 5; ++b) desk.button(false, b);
            std::cout << "[wine-mousekeys] buttons down after the keypad's Delete: " << list_text(desk.buttons_down())
                      << std::endl;
        }
        for (int kc : desk.keys_down()) XTestFakeKeyEvent(desk.get(), KeyCode(kc), False, CurrentTime);
        XSync(desk.get(), False);
    }
    EXPECT_TRUE(keypad_4_moves_the_pointer(desk)) << "MouseKeys is not acting after the rows";
    std::cout << summary.str() << "[wine-mousekeys] whole and clean " << whole << " of " << bets << std::endl;
}

}  // namespace
}  // namespace hud
