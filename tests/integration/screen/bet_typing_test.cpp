#include "fake_table/fake_table_process.h"
#include "platform/platform.h"
#include "screen_reader/bet_typing.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11/lent_keys_x11.h"
#include "platform/x11/lent_record_x11.h"
#include "platform/x11/x11_display.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vm {
namespace {

using test::FakeTableProcess;

platform::Point cursor_now() {
    auto input = platform::create_input_simulator();
    EXPECT_TRUE(input) << input.error();
    auto p = (*input)->cursor_position();
    EXPECT_TRUE(p) << p.error();
    return p ? *p : platform::Point{-1, -1};
}

void put_cursor(platform::Point p) {
    auto input = platform::create_input_simulator();
    ASSERT_TRUE(input && (*input)->move_mouse(p));
}

// The bet box sits at (0.44, 0.88) with 0.12 x 0.04 of the window: its
// centre in a 1000 x 700 window is (500, 630).
constexpr int32_t kBoxX = 500, kBoxY = 630;

TEST(BetTypingOnFakeTable, ReplacesTheBoxContentAndPutsTheMouseBack) {
    FakeTableProcess table({.title = "Table", .x = 120, .y = 90});
    put_cursor({20, 30});
    auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "12.5");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(table.state(), "state text=12.5 focused=1 window_focus=1");
    // Selected by Control+a, then by Home and Shift+End.
    EXPECT_EQ(table.input_lines(),
              (std::vector<std::string>{"click x=500 y=630 button=1 box=1", "select all", "select all", "text 1",
                                        "text 12", "text 12.", "text 12.5"}));
    EXPECT_EQ(cursor_now(), (platform::Point{20, 30}));
}

// Lent for the character, a spare key has one layout's keysyms: under the
// second layout the server reads it through the first, as it wraps a key
// with fewer layouts than the active one.
TEST(BetTypingOnFakeTable, TypesCharactersThatNoKeyCarries) {
    const std::string display = std::getenv("DISPLAY");
    for (const test::KeyboardSetting& keyboard :
         {test::KeyboardSetting{.layouts = "us"}, test::KeyboardSetting{.layouts = "us,ru", .group = 1}}) {
        SCOPED_TRACE(keyboard.layouts);
        test::set_keyboard(display, keyboard);
        ASSERT_EQ(test::keyboard_differs(display, keyboard), "");
        FakeTableProcess table({.title = "Table"});
        auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "€5¢-1");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(table.state(), "state text=€5¢-1 focused=1 window_focus=1");
    }
    test::set_keyboard(display, {});
}

// The server's map as it is now (Xlib's copy follows it only as its events
// are read): the key code that carries the keysym, 0 for none; with
// NoSymbol the number of key codes that carry nothing.
int key_of(Display* d, KeySym sym) {
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &per);
    int found = 0, empty = 0;
    for (int kc = lo; kc <= hi; ++kc) {
        bool none = true;
        for (int j = 0; j < per; ++j) {
            if (map[(kc - lo) * per + j] == sym && sym != NoSymbol && !found) found = kc;
            none = none && map[(kc - lo) * per + j] == NoSymbol;
        }
        empty += none;
    }
    XFree(map);
    return sym == NoSymbol ? empty : found;
}

// The keys lent a character stay lent for later bets (a client may read
// its keys late). A bet lends what it needs before its first event; with
// too few key codes to lend it types nothing; else the lent key typed
// longest ago is lent anew, and one typed again counts as used then. The
// program's shutdown puts back each key that still carries what was lent,
// and leaves one the map has given another key alone.
TEST(BetTypingOnFakeTable, LentKeysStayUntilTheShutdownPutsThemBack) {
    const std::string display = std::getenv("DISPLAY");
    test::set_keyboard(display, {});
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_TRUE(d);
    auto key = [&](uint32_t cp) { return key_of(d, 0x1000000 | cp); };
    FakeTableProcess table({.title = "Table"});
    std::size_t from = 0;
    auto bet = [&](const std::string& amount) {
        table.command("reset");
        from = table.line_count();
        return type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, amount);
    };
    // Letters no key of us carries on any level, lent as their Unicode keysyms.
    constexpr uint32_t kZhe = 0x436, kDje = 0x452;
    ASSERT_TRUE(bet("жђ"));
    const int zhe = key(kZhe), dje = key(kDje);
    ASSERT_NE(zhe, 0) << "the lent key was put back after the bet";
    ASSERT_NE(dje, 0);
    // The next bet takes the same keys again.
    ASSERT_TRUE(bet("ђж"));
    EXPECT_EQ(table.box_text(), "ђж");
    EXPECT_EQ(key(kZhe), zhe);
    EXPECT_EQ(key(kDje), dje);

    // Cyrillic letters but the zhe, spare key codes for all but three.
    std::vector<uint32_t> letters;
    for (uint32_t cp = 0x430; cp <= 0x44f; ++cp)
        if (cp != kZhe) letters.push_back(cp);
    const int spare = key_of(d, NoSymbol);
    ASSERT_GE(spare, 3);
    ASSERT_LT(spare + 3, int(letters.size()));
    auto text_of = [&](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to; ++i) {
            const uint32_t cp = letters[i];
            out += char(0xc0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3f));
        }
        return out;
    };
    // Three more than the spare codes and the two lent keys together.
    const std::string too_many = text_of(0, std::size_t(spare) + 3);
    auto r = bet(too_many);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to type text: No free key code for the character");
    EXPECT_EQ(table.box_text(), "999");
    EXPECT_EQ(table.input_lines(from).size(), 0u) << "the refused bet clicked or typed";
    EXPECT_EQ(key(letters[0]), 0) << "the refused bet lent keys";
    EXPECT_EQ(key(kZhe), zhe);
    // As many as there are spare codes: every one is taken.
    const std::string fill = text_of(0, std::size_t(spare));
    r = bet(fill);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(table.box_text(), fill);
    ASSERT_EQ(key_of(d, NoSymbol), 0);
    // The zhe, lent first, typed again: the next letter takes the dje's key.
    ASSERT_TRUE(bet("ж"));
    const std::string next = text_of(std::size_t(spare), std::size_t(spare) + 1);
    ASSERT_TRUE(bet(next));
    EXPECT_EQ(table.box_text(), next);
    EXPECT_EQ(key(letters[std::size_t(spare)]), dje);
    EXPECT_EQ(key(kDje), 0);
    EXPECT_EQ(key(kZhe), zhe) << "a key typed a moment ago was lent anew";
    EXPECT_NE(key(letters[0]), 0);

    // Another program gives the zhe's key code a key of its own.
    KeySym own[2] = {XK_F20, XK_F20};
    XChangeKeyboardMapping(d, zhe, 2, own, 1);
    put_back_lent_keys();
    EXPECT_EQ(key(letters[0]), 0);
    EXPECT_EQ(key(letters[std::size_t(spare)]), 0);
    EXPECT_EQ(key_of(d, XK_F20), zhe) << "the shutdown wrote over a key that is no longer lent";
    XCloseDisplay(d);
    test::set_keyboard(display, {});
}

// Under lt the digits are on the level-3 shift. Some clients read the key
// after a level-3 one with its state still on ("." as "·"), so the bet
// presses no level shift: each digit is lent a key of its own before the
// move ("0.06" two, "12.5" three), the period keeps its plain key.
TEST(BetTypingOnFakeTable, DigitsOnTheLevelThreeShiftAreLentAndNoLevelShiftIsPressed) {
    const std::string display = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_TRUE(d);
    struct Case {
        const char* amount;
        int lent;
    } cases[] = {{"0.06", 2}, {"12.5", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // A map loaded anew: what earlier bets lent is gone.
        test::set_keyboard(display, {.layouts = "lt"});
        ASSERT_EQ(test::keyboard_differs(display, {.layouts = "lt"}), "");
        const int spare = key_of(d, NoSymbol);
        FakeTableProcess table({.title = "Table"});
        auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, c.amount);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(table.box_text(), c.amount);
        EXPECT_EQ(spare - key_of(d, NoSymbol), c.lent);
        std::vector<std::string> keys;
        for (const auto& l : table.lines_with("key ")) keys.push_back(l.text.substr(4, l.text.find(' ', 4) - 4));
        for (const auto& k : keys) EXPECT_TRUE(k != "ISO_Level3_Shift" && k != "ISO_Level5_Shift") << k;
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "period"), 1);
    }
    XCloseDisplay(d);
    test::set_keyboard(display, {});
}

// A client of the test's own that hears, in the server's order, every
// change of the keyboard's map and every pointer motion and key press,
// whoever sends it.
class DeskOrder {
public:
    explicit DeskOrder(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        int op = 0, ev = 0, err = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(d_, &op, &xkb_event_, &err, &major, &minor);
        XkbSelectEvents(d_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        XQueryExtension(d_, "XInputExtension", &xi_, &ev, &err);
        int xi_major = 2, xi_minor = 2;
        XIQueryVersion(d_, &xi_major, &xi_minor);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
        XSync(d_, False);
    }
    ~DeskOrder() { XCloseDisplay(d_); }
    // "map" (a key's keysyms changed), "motion" and "key", in the order the server made them, since
    // the last call.
    std::vector<std::string> since() {
        XSync(d_, False);
        std::vector<std::string> out;
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            // A map changed; not a keyboard of another device taking the
            // core keyboard's place, whose map was the same.
            if (e.type == xkb_event_ && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbMapNotify)
                out.push_back("map");
            if (e.type == GenericEvent && e.xcookie.extension == xi_) {
                if (e.xcookie.evtype == XI_RawMotion) out.push_back("motion");
                if (e.xcookie.evtype == XI_RawKeyPress) out.push_back("key");
            }
        }
        return out;
    }

private:
    Display* d_;
    int xkb_event_ = 0, xi_ = 0;
};

// A single layout with no a (and, for af and th, no key for the ASCII
// digits, for ir none without the level-3 shift), loaded anew before each bet, so the lent keys are gone and the
// bet lends again; each bet on a new table that has read no key yet (its
// Xlib fetches the map at its first key and hears of changes only from
// then on). Every box gets the amount whole; Home and Shift+End select its
// text, and every key is lent before the move to the bet point, and written
// again once the table has read the select-all's keys.
TEST(BetTypingOnFakeTable, UnderASingleNonLatinLayoutEveryNewTableGetsTheWholeAmount) {
    const std::string display = std::getenv("DISPLAY");
    DeskOrder order(display);
    for (const char* layout : {"ru", "gr", "ir", "th", "af"}) {
        for (const std::string amount : {"0.06", "12.5"}) {
            int lent_bets = 0;
            for (int repeat = 0; repeat < 10; ++repeat) {
                SCOPED_TRACE(std::string(layout) + " " + amount + " #" + std::to_string(repeat));
                test::set_keyboard(display, {.layouts = layout});
                FakeTableProcess table({.title = "Table"});
                (void)order.since();
                auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, amount);
                ASSERT_TRUE(r) << r.error();
                EXPECT_EQ(table.box_text(), amount);
                std::vector<std::string> want = {"click x=500 y=630 button=1 box=1", "select all"};
                for (std::size_t n = 1; n <= amount.size(); ++n) want.push_back("text " + amount.substr(0, n));
                EXPECT_EQ(table.input_lines(), want);
                std::vector<std::string> keys;
                for (const auto& l : table.lines_with("key ")) keys.push_back(l.text);
                ASSERT_GE(keys.size(), 3u);
                EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
                          (std::vector<std::string>{"key Home box=1", "key Shift_L box=1", "key End box=1"}));
                const auto events = order.since();
                const auto move = std::find(events.begin(), events.end(), "motion");
                ASSERT_NE(move, events.end());
                EXPECT_EQ(std::find(events.begin(), move, "key"), move);
                const bool lent = std::find(events.begin(), move, "map") != move;
                lent_bets += lent;
                // The keys lent are written once more after the select-all's
                // Home, Shift and End, never between the move and those.
                auto after_select = move;
                for (int k = 0; k < 3 && after_select != events.end(); ++k)
                    after_select = std::find(std::next(after_select), events.end(), "key");
                ASSERT_NE(after_select, events.end());
                EXPECT_EQ(std::find(move, after_select, "map"), after_select) << "a key was lent after the move";
                EXPECT_EQ(std::find(after_select, events.end(), "map") != events.end(), lent);
            }
            // Digits no key of af or th gives, ir's only with the level-3
            // shift; every character of ru and gr has a key.
            const bool lends = std::string(layout) == "af" || std::string(layout) == "th" ||
                               std::string(layout) == "ir";
            EXPECT_EQ(lent_bets, lends ? 10 : 0) << layout << " " << amount;
        }
    }
    test::set_keyboard(display, {});
}

// How the server holds a key code: its groups, the width of its first,
// its first keysym, the components set explicitly and its actions.
struct KeyForm {
    int groups = 0;
    int width = 0;
    KeySym sym = NoSymbol;
    unsigned explicit_components = 0;
    int actions = 0;
    bool operator==(const KeyForm&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyForm& k) {
    return out << "groups " << k.groups << " width " << k.width << " sym " << std::hex << k.sym << " explicit "
               << k.explicit_components << std::dec << " actions " << k.actions;
}

KeyForm key_form(Display* d, int kc) {
    XkbDescPtr x = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask,
                             XkbUseCoreKbd);
    KeyForm k{XkbKeyNumGroups(x, kc), XkbKeyNumGroups(x, kc) ? XkbKeyGroupWidth(x, kc, 0) : 0,
              XkbKeyNumSyms(x, kc) ? XkbKeySymsPtr(x, kc)[0] : NoSymbol, x->server->c_explicit[kc],
              XkbKeyNumActions(x, kc) && XkbKeyHasActions(x, kc) ? XkbKeyNumActions(x, kc) : 0};
    XkbFreeKeyboard(x, 0, True);
    return k;
}

// Every key of the server's map as written out: its keysyms, types, explicit
// components and actions, one text a key code.
std::vector<std::string> whole_map(Display* d) {
    XkbDescPtr x = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask,
                             XkbUseCoreKbd);
    std::vector<std::string> out;
    for (int kc = x->min_key_code; kc <= x->max_key_code; ++kc) {
        std::ostringstream key;
        const XkbSymMapRec& m = x->map->key_sym_map[kc];
        key << kc << " types " << int(m.kt_index[0]) << int(m.kt_index[1]) << " groups " << XkbKeyNumGroups(x, kc)
            << " width " << int(m.width) << " explicit " << int(x->server->c_explicit[kc]) << " syms";
        for (int i = 0; i < XkbKeyNumSyms(x, kc); ++i) key << " " << std::hex << XkbKeySymsPtr(x, kc)[i] << std::dec;
        if (XkbKeyHasActions(x, kc)) {
            key << " actions";
            for (int i = 0; i < XkbKeyNumActions(x, kc); ++i) {
                const XkbAction& a = XkbKeyActionsPtr(x, kc)[i];
                for (unsigned char byte : a.any.data) key << " " << int(byte);
                key << "/" << int(a.type);
            }
        }
        out.push_back(key.str());
    }
    XkbFreeKeyboard(x, 0, True);
    return out;
}

// A key as a bet lends it, and a key code as the server keeps a spare one.
KeyForm lent_form(KeySym sym) { return {1, 1, sym, XkbExplicitInterpretMask | XkbExplicitKeyType1Mask, 0}; }
const KeyForm kSpare{};

// The buttons of the core pointer that are down.
unsigned buttons_down(Display* d) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

// Under MouseKeys the server gives a keypad keysym on a key without an
// explicit interpretation a pointer action: lent so, the digits would move
// the pointer instead of typing, and the 0 lock button 1. Lent keys carry
// their keysym alone, and go back to spare key codes at the shutdown.
TEST(BetTypingOnFakeTable, LentKeysActAsNoMouseKeysAndGoBackAsSpareCodes) {
    const std::string display = std::getenv("DISPLAY");
    test::set_keyboard(display, {.layouts = "lt"});
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_TRUE(d);
    const std::set<int> spare = test::empty_codes(d);
    const std::vector<std::string> before = whole_map(d);
    test::set_mouse_keys(display, true);
    FakeTableProcess table({.title = "Table"});
    for (const std::string amount : {"12.4", "0.06", "10.5"}) {
        SCOPED_TRACE(amount);
        table.command("reset");
        put_cursor({40, 50});
        auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, amount);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(table.box_text(), amount);
        EXPECT_EQ(cursor_now(), (platform::Point{40, 50}));
        EXPECT_EQ(buttons_down(d), 0u);
        EXPECT_EQ(test::keys_down(d), std::vector<int>{});
    }
    std::set<int> lent;
    for (int kc : spare)
        if (!test::empty_codes(d).count(kc)) lent.insert(kc);
    ASSERT_EQ(lent.size(), 6u) << "0 to 6 lent";
    for (int kc : lent) {
        const KeyForm k = key_form(d, kc);
        EXPECT_EQ(k, lent_form(k.sym)) << kc;
        EXPECT_TRUE(k.sym >= XK_KP_0 && k.sym <= XK_KP_9) << kc;
    }
    put_back_lent_keys();
    for (int kc : lent) EXPECT_EQ(key_form(d, kc), kSpare) << kc;
    // The codes between the lent ones were written with them, as they were:
    // the map is the layout's again, key for key.
    EXPECT_EQ(whole_map(d), before);
    test::set_mouse_keys(display, false);
    XCloseDisplay(d);
    test::set_keyboard(display, {});
}

// A button that a key's action locked (MouseKeys' keypad 0 locks button 1)
// stays down for every bet after it, and the user's next move drags: a bet
// that finds one refuses, and lets go of it as it ends.
TEST(BetTypingOnFakeTable, ABetLetsGoOfAButtonThatMouseKeysLocked) {
    const std::string display = std::getenv("DISPLAY");
    test::set_keyboard(display, {});
    test::set_mouse_keys(display, true);
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_TRUE(d);
    FakeTableProcess table({.title = "Table"});
    put_cursor({40, 50});
    const KeyCode keypad_0 = XKeysymToKeycode(d, XK_KP_Insert);
    ASSERT_NE(keypad_0, 0);
    XTestFakeKeyEvent(d, keypad_0, True, CurrentTime);
    XTestFakeKeyEvent(d, keypad_0, False, CurrentTime);
    XSync(d, False);
    ASSERT_EQ(buttons_down(d), unsigned(Button1Mask)) << "MouseKeys locked no button";
    auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "12");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Bet stopped: a mouse button or a key is held down", 0), 0u) << r.error();
    EXPECT_EQ(buttons_down(d), 0u);
    EXPECT_EQ(table.box_text(), "999");
    test::set_mouse_keys(display, false);
    XCloseDisplay(d);
}

// Keypad keys of a map the program does not know (a keypad remapped to
// type digits whatever Num Lock says, or keys a run older than the record
// left) look like lent ones: one group, a keypad digit on every level. They
// are the user's: the bet lends keys of its own and types those, and the
// put-back leaves the user's exactly as they were.
TEST(BetTypingOnFakeTable, AnUnknownMapsKeypadDigitKeysAreLeftAsTheyAreAndNotTyped) {
    const std::string display = std::getenv("DISPLAY");
    test::set_keyboard(display, {.layouts = "lt"});
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_TRUE(d);
    // As the core request writes them: the server gives them the keypad's
    // type and actions.
    const std::set<int> spare = test::empty_codes(d);
    ASSERT_GE(spare.size(), 4u);
    const int one = *spare.rbegin(), two = *std::next(spare.rbegin());
    for (auto [kc, sym] : {std::pair{one, KeySym(XK_KP_1)}, std::pair{two, KeySym(XK_KP_2)}}) {
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(d, kc, 2, both, 1);
    }
    XSync(d, False);
    const KeyForm user_one = key_form(d, one), user_two = key_form(d, two);
    ASSERT_NE(user_one.actions, 0);
    const std::vector<std::string> before = whole_map(d);
    test::RawKeys pressed(d);
    FakeTableProcess table({.title = "Table"});
    auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "12");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(table.box_text(), "12");
    const std::vector<int> codes = pressed.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), one), 0) << "the user's keypad 1 was pressed";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), two), 0) << "the user's keypad 2 was pressed";
    EXPECT_EQ(test::empty_codes(d).size(), spare.size() - 4) << "two keys of its own lent beside the user's";
    EXPECT_EQ(key_form(d, one), user_one);
    EXPECT_EQ(key_form(d, two), user_two);
    put_back_lent_keys();
    EXPECT_EQ(whole_map(d), before);
    XCloseDisplay(d);
    test::set_keyboard(display, {});
}

// The display's record of lent keys as it is: run, keyboard, code, keysym.
using Entry = platform::x11::RecordEntry;
std::vector<Entry> record_of(Display* d) {
    XSync(d, False);
    return platform::x11::read_record(d);
}

// A key written on the XTest keyboard as a run of the program lends it.
void lend_as_a_run_does(Display* d, int device, KeyCode kc, KeySym sym) {
    XkbDescPtr x = XkbGetMap(d, platform::x11::kLendMapParts, unsigned(device));
    ASSERT_TRUE(x);
    EXPECT_FALSE(platform::x11::write_keys(d, x, {{kc, sym}}));
    XkbFreeKeyboard(x, 0, True);
}

KeyForm key_form_on(Display* d, int device, int kc) {
    XkbDescPtr x = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask,
                             unsigned(device));
    KeyForm k{XkbKeyNumGroups(x, kc), XkbKeyNumGroups(x, kc) ? XkbKeyGroupWidth(x, kc, 0) : 0,
              XkbKeyNumSyms(x, kc) ? XkbKeySymsPtr(x, kc)[0] : NoSymbol, x->server->c_explicit[kc],
              XkbKeyNumActions(x, kc) && XkbKeyHasActions(x, kc) ? XkbKeyNumActions(x, kc) : 0};
    XkbFreeKeyboard(x, 0, True);
    return k;
}

// lt on the test display, without a record of lent keys: the record
// outlives a test on a server that is not reset between tests.
struct LtWithoutRecord {
    const std::string display = std::getenv("DISPLAY");
    Display* d = nullptr;
    Atom property = 0;
    LtWithoutRecord() {
        test::set_keyboard(display, {.layouts = "lt"});
        d = XOpenDisplay(display.c_str());
        if (!d) throw std::runtime_error("no display " + display);
        property = XInternAtom(d, platform::x11::kLentKeysProperty, False);
        clear();
    }
    ~LtWithoutRecord() {
        clear();
        XCloseDisplay(d);
        test::set_keyboard(display, {});
    }
    void clear() {
        XDeleteProperty(d, RootWindow(d, 0), property);
        XSync(d, False);
    }
};

// What each run lent is known from the display's record, never from a
// key's shape: a run whose selection has no owner ended (killed), and its
// keys still in the lend's form go back; another live run's stay; an entry
// whose key is no longer in that form (the map replaced since) is dropped;
// a property of the wrong form is read as no record.
TEST(BetTypingOnFakeTable, TheDisplaysRecordTellsWhichRunLentWhatAndTheEndedRunsKeysGoBack) {
    LtWithoutRecord lt;
    Display* d = lt.d;
    const Atom property = lt.property;
    const int xtest = platform::x11::xtest_devices(d).keyboard;
    ASSERT_GE(xtest, 0);
    FakeTableProcess table({.title = "Table"});
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "12"));
    const std::vector<Entry> own = record_of(d);
    ASSERT_EQ(own.size(), 2u);
    for (const Entry& e : own) {
        EXPECT_EQ(e.device, xtest);
        EXPECT_NE(XGetSelectionOwner(d, e.run), 0u) << "the run's selection has no owner";
        EXPECT_EQ(key_form_on(d, xtest, e.code), lent_form(e.sym));
    }
    // Two other runs: one ended, one alive (this connection owns its
    // selection), each with a key lent; the ended one also with a key
    // the map has given back since.
    const std::set<int> empty = test::empty_codes(d);
    const std::vector<int> spare(empty.begin(), empty.end());
    ASSERT_GE(spare.size(), 3u);
    const Atom ended = XInternAtom(d, "_VESSA_MARINET_LENDER_test_ended", False);
    const Atom alive = XInternAtom(d, "_VESSA_MARINET_LENDER_test_alive", False);
    const Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, alive, owner, CurrentTime);
    const KeyCode dead_key = KeyCode(spare[0]), live_key = KeyCode(spare[1]), gone_key = KeyCode(spare[2]);
    lend_as_a_run_does(d, xtest, dead_key, XK_KP_7);
    lend_as_a_run_does(d, xtest, live_key, XK_KP_8);
    std::vector<Entry> all = own;
    all.push_back({ended, xtest, dead_key, XK_KP_7});
    all.push_back({alive, xtest, live_key, XK_KP_8});
    all.push_back({ended, xtest, gone_key, XK_KP_9});
    platform::x11::write_record(d, all);
    XSync(d, False);
    put_back_keys_of_ended_runs();
    std::vector<Entry> left = own;
    left.push_back({alive, xtest, live_key, XK_KP_8});
    EXPECT_EQ(record_of(d), left);
    EXPECT_EQ(key_form_on(d, xtest, dead_key), kSpare);
    EXPECT_EQ(key_form_on(d, xtest, live_key), lent_form(XK_KP_8));
    // The live run's key is its own: this run's bet lends one of its own.
    table.command("reset");
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "128"));
    EXPECT_EQ(table.box_text(), "128");
    EXPECT_EQ(key_form_on(d, xtest, live_key), lent_form(XK_KP_8));
    EXPECT_EQ(record_of(d).size(), 4u);
    // Wrong forms count as no record.
    for (const auto& [format, items] : {std::pair{8, 12}, std::pair{32, 5}}) {
        SCOPED_TRACE(format);
        const std::vector<long> garbage(items, 77);
        XChangeProperty(d, RootWindow(d, 0), property, property, format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(garbage.data()), items);
        EXPECT_EQ(record_of(d), std::vector<Entry>{});
    }
    platform::x11::write_record(d, left);
    XSync(d, False);
    // This run's end puts back its own, never the live run's.
    put_back_lent_keys();
    EXPECT_EQ(record_of(d), (std::vector<Entry>{{alive, xtest, live_key, XK_KP_8}}));
    for (const Entry& e : own) EXPECT_EQ(key_form_on(d, xtest, e.code), kSpare);
    EXPECT_EQ(key_form_on(d, xtest, live_key), lent_form(XK_KP_8));
}

// A write of the map that the server refuses (here: aimed at a keyboard
// it does not have) is no lend: the bet types nothing and says so, and
// the record, on the display and in the program, is as before. A put-back
// refused keeps its entries and says so on standard error.
TEST(BetTypingOnFakeTable, AWriteOfTheMapThatTheServerRefusesIsAFailureNotALend) {
    LtWithoutRecord lt;
    Display* d = lt.d;
    const std::vector<std::string> before = whole_map(d);
    bool refuse = true;
    platform::x11::set_map_write_hook([&](Display*, XkbDescPtr x) {
        if (refuse) x->device_spec = 254;
    });
    struct HookGoes {
        ~HookGoes() { platform::x11::set_map_write_hook({}); }
    } hook_goes;
    FakeTableProcess table({.title = "Table"});
    auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "12");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Failed to type text: The keyboard map could not be changed (", 0), 0u) << r.error();
    EXPECT_TRUE(r.error().ends_with("); nothing was typed")) << r.error();
    EXPECT_EQ(table.box_text(), "999");
    EXPECT_EQ(record_of(d), std::vector<Entry>{});
    EXPECT_EQ(whole_map(d), before);
    // The next bet, the keyboard willing, lends as ever.
    refuse = false;
    table.command("reset");
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "12"));
    EXPECT_EQ(table.box_text(), "12");
    const std::vector<Entry> lent = record_of(d);
    ASSERT_EQ(lent.size(), 2u);
    refuse = true;
    testing::internal::CaptureStderr();
    put_back_lent_keys();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("The keys lent on keyboard " + std::to_string(platform::x11::xtest_devices(d).keyboard) +
                        " could not be put back: X error "),
              std::string::npos)
        << said;
    EXPECT_EQ(record_of(d), lent);
    refuse = false;
    put_back_keys_of_ended_runs();  // this run is alive: its keys stay
    EXPECT_EQ(record_of(d), lent);
    platform::x11::set_map_write_hook({});
    put_back_lent_keys();
    EXPECT_EQ(record_of(d), std::vector<Entry>{});
    EXPECT_EQ(whole_map(d), before);
}

// Neo's fourth layer locked (to the server, Num Lock's modifier) leaves the
// number row without digits, and the Neo keypad carries them first: Wine
// would read a keypad digit lent a spare code through that keypad, so the
// digits are lent as their Unicode keysyms, on the low codes where Wine
// still has virtual keys to give them. An amount that needs more of them
// than those codes hold lends nothing and types nothing.
TEST(BetTypingOnFakeTable, UnderNeosLockedLayerDigitsAreLentAsTheirOwnKeysymsOnLowCodes) {
    LtWithoutRecord clean;
    const std::string display = clean.display;
    test::set_keyboard(display, {.layouts = "de", .variants = "neo"});
    test::lock_modifiers(display, Mod2Mask, Mod2Mask);
    Display* d = clean.d;
    const int xtest = platform::x11::xtest_devices(d).keyboard;
    FakeTableProcess table({.title = "Table"});
    for (const std::string amount : {"12.5", "0.06", "3.47"}) {
        SCOPED_TRACE(amount);
        table.command("reset");
        auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, amount);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(table.box_text(), amount);
    }
    const std::vector<Entry> lent = record_of(d);
    ASSERT_FALSE(lent.empty());
    for (const Entry& e : lent) {
        EXPECT_LT(e.code, 150) << std::hex << e.sym;
        EXPECT_TRUE(e.sym == 0x100002e || (e.sym >= 0x1000030 && e.sym <= 0x1000039)) << std::hex << e.sym;
        EXPECT_EQ(key_form_on(d, xtest, e.code), lent_form(e.sym));
    }
    table.command("reset");
    auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "1234567");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to type text: No free key code for the character");
    EXPECT_EQ(table.box_text(), "999");
    put_back_lent_keys();
    test::lock_modifiers(display, Mod2Mask, 0);
}

// The key code that carries a keysym on the server's map now; 0 for none.
int carrier_of(Display* d, KeySym sym) {
    XkbDescPtr x = XkbGetMap(d, XkbKeySymsMask, XkbUseCoreKbd);
    int found = 0;
    for (int kc = x->min_key_code; kc <= x->max_key_code && !found; ++kc)
        if (XkbKeyNumSyms(x, kc) == 1 && XkbKeySymsPtr(x, kc)[0] == sym) found = kc;
    XkbFreeKeyboard(x, 0, True);
    return found;
}

// Where the active layout has no "." within its first two levels, the
// point is lent: as the keypad's while no key of the map carries the
// keypad's separator (a comma keypad in any layout, or the kpdl option),
// else as its Unicode keysym. Chosen at every bet on the map as it is then:
// a key kept from an earlier bet that is no longer the choice gives way to
// one lent anew.
TEST(BetTypingOnFakeTable, ThePointIsLentAsTheMapLetsEveryClientReadIt) {
    const std::string display = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_TRUE(d);
    constexpr KeySym kUnicodePoint = 0x100002e;
    struct Case {
        const char* name;
        test::KeyboardSetting keyboard;
        KeySym point;
    } cases[] = {
        {"am", {.layouts = "am"}, XK_KP_Decimal},
        {"us,am with am", {.layouts = "us,am", .group = 1}, XK_KP_Decimal},
        {"de,am with am", {.layouts = "de,am", .group = 1}, kUnicodePoint},
        {"am with a comma keypad", {.layouts = "am", .options = "kpdl:comma"}, kUnicodePoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::set_keyboard(display, c.keyboard);
        ASSERT_EQ(test::keyboard_differs(display, c.keyboard), "");
        const std::set<int> spare = test::empty_codes(d);
        FakeTableProcess table({.title = "Table"});
        auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "12.5");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(table.box_text(), "12.5");
        const int point = carrier_of(d, c.point);
        EXPECT_NE(point, 0) << "the point was not lent as it should be";
        // Wine hands its spare virtual keys out in key code order, and runs
        // out of them: the Unicode point takes the lowest spare code but
        // the map's first.
        if (c.point == kUnicodePoint) {
            EXPECT_EQ(point, *spare.upper_bound(XkbMinLegalKeyCode));
        }
    }
    // A separator comes into the map beside the kept keypad point.
    test::set_keyboard(display, {.layouts = "am"});
    FakeTableProcess table({.title = "Table"});
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "0.5"));
    const int kept = carrier_of(d, XK_KP_Decimal);
    ASSERT_NE(kept, 0);
    const int separator = *test::empty_codes(d).begin();
    KeySym comma[2] = {XK_KP_Separator, XK_KP_Separator};
    XChangeKeyboardMapping(d, separator, 2, comma, 1);
    XSync(d, False);
    table.command("reset");
    auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "0.5");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(table.box_text(), "0.5");
    EXPECT_NE(carrier_of(d, kUnicodePoint), 0);
    EXPECT_NE(carrier_of(d, kUnicodePoint), kept);
    XCloseDisplay(d);
    test::set_keyboard(display, {});
}

// A program under Wine that has read no key yet misses every change of the
// map before its first: the keys a bet types for characters the layout has
// no key for are written again once the select-all is in, in every bet that
// types one, whoever lent them first; a bet that types none changes nothing.
TEST(BetTypingOnFakeTable, EveryBetThatTypesALentKeyWritesItAgainAfterTheSelectAll) {
    const std::string display = std::getenv("DISPLAY");
    test::set_keyboard(display, {.layouts = "lt"});
    DeskOrder order(display);
    FakeTableProcess table({.title = "Table"});
    struct Case {
        const char* amount;
        bool lends;  // before the move
        bool again;  // after the select-all
        bool told;   // after Control+a, before Home: the table's first bet
    } cases[] = {
        {"12.5", true, true, true},    // lent
        {"21.5", false, true, false},  // kept
        {"12.3", true, true, false},   // kept and lent anew
        {".", false, false, false},    // lt's own key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        table.command("reset");
        (void)order.since();
        auto r = type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, c.amount);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(table.box_text(), c.amount);
        const auto events = order.since();
        const auto move = std::find(events.begin(), events.end(), "motion");
        ASSERT_NE(move, events.end());
        auto after_select = move;
        // Control, a, Home, Shift, End.
        for (int k = 0; k < 5 && after_select != events.end(); ++k)
            after_select = std::find(std::next(after_select), events.end(), "key");
        ASSERT_NE(after_select, events.end());
        EXPECT_EQ(std::find(events.begin(), move, "map") != move, c.lends);
        // A table under Wine that started under another map hears of this
        // one only once it has read a key: told so after Control+a, in the
        // first bet into the table.
        auto control_a = move;
        for (int k = 0; k < 2 && control_a != events.end(); ++k)
            control_a = std::find(std::next(control_a), events.end(), "key");
        const auto home = std::find(std::next(control_a), events.end(), "key");
        EXPECT_EQ(std::find(move, control_a, "map"), control_a) << "the map changed before Control+a";
        EXPECT_EQ(std::find(control_a, home, "map") != home, c.told);
        EXPECT_EQ(std::find(home, after_select, "map"), after_select) << "the map changed during Home, Shift+End";
        const auto again = std::find(after_select, events.end(), "map");
        EXPECT_EQ(again != events.end(), c.again);
        if (again != events.end()) {
            EXPECT_EQ(std::find(std::next(after_select), again, "key"), again) << "a character before the map";
        }
    }
    test::set_keyboard(display, {});
}

TEST(BetTypingOnFakeTable, FailuresTypeNothing) {
    FakeTableProcess table({.title = "Table"});
    put_cursor({40, 50});
    struct Case {
        const char* name;
        uint32_t window;
        int32_t x, y;
        const char* error;
    } cases[] = {
        {"a window that is gone", 0x7ffffff, kBoxX, kBoxY, "Window not found for PID "},
        {"a point right of the window", table.window_id(), 1000, kBoxY, "Bet point outside the table window"},
        {"a point above the window", table.window_id(), kBoxX, -3, "Bet point outside the table window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = type_bet_amount(table.pid(), c.window, c.x, c.y, "77");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
        EXPECT_EQ(table.state().rfind("state text=999 focused=0", 0), 0u);
        EXPECT_TRUE(table.input_lines().empty());
        EXPECT_EQ(cursor_now(), (platform::Point{40, 50}));
    }
    EXPECT_EQ(type_bet_amount(4242, 0x7ffffff, 1, 1, "1").error(), "Window not found for PID 4242");
}

TEST(BetTypingOnFakeTable, TwoBetsStartedTogetherEachTypeAWholeAmount) {
    FakeTableProcess left({.title = "Left", .width = 600, .height = 400});
    FakeTableProcess right({.title = "Right", .width = 600, .height = 400, .x = 700});
    // Box centre of a 600 x 400 window: (300, 360).
    std::thread a([&] { EXPECT_TRUE(type_bet_amount(left.pid(), left.window_id(), 300, 360, "1234.56")); });
    std::thread b([&] { EXPECT_TRUE(type_bet_amount(right.pid(), right.window_id(), 300, 360, "0.25")); });
    a.join();
    b.join();
    EXPECT_EQ(left.state().rfind("state text=1234.56 ", 0), 0u);
    EXPECT_EQ(right.state().rfind("state text=0.25 ", 0), 0u);
    // Each box saw its own amount grow key by key, nothing of the other's.
    auto grown = [](FakeTableProcess& t, const std::string& amount) {
        std::vector<std::string> want = {"click x=300 y=360 button=1 box=1", "select all", "select all"};
        for (size_t i = 1; i <= amount.size(); ++i) want.push_back("text " + amount.substr(0, i));
        return t.input_lines() == want;
    };
    EXPECT_TRUE(grown(left, "1234.56"));
    EXPECT_TRUE(grown(right, "0.25"));
}

}  // namespace
}  // namespace vm
