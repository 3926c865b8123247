#include "fake_table/fake_table_process.h"
#include "platform/platform.h"
#include "screen_reader/bet_typing.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>
#include <X11/keysym.h>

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
    EXPECT_EQ(table.input_lines(), (std::vector<std::string>{"click x=500 y=630 button=1 box=1", "select all",
                                                              "text 1", "text 12", "text 12.", "text 12.5"}));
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

// The keys lent a character stay lent for later bets (a client may read
// its keys late); the program's shutdown puts back each that still carries
// what was lent, and leaves one the map has given another key alone.
TEST(BetTypingOnFakeTable, LentKeysStayUntilTheShutdownPutsThemBack) {
    const std::string display = std::getenv("DISPLAY");
    test::set_keyboard(display, {});
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_TRUE(d);
    // The server's map as it is now (Xlib's copy follows it only as its
    // events are read).
    auto key_of = [&](KeySym sym) -> KeyCode {
        int lo = 0, hi = 0, per = 0;
        XDisplayKeycodes(d, &lo, &hi);
        KeySym* map = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &per);
        KeyCode found = 0;
        for (int kc = lo; kc <= hi && !found; ++kc)
            for (int j = 0; j < per; ++j)
                if (map[(kc - lo) * per + j] == sym) found = KeyCode(kc);
        XFree(map);
        return found;
    };
    FakeTableProcess table({.title = "Table"});
    // Letters no key of us carries on any level, lent as their Unicode keysyms.
    constexpr KeySym kZhe = 0x1000436, kDje = 0x1000452;
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "жђ"));
    KeyCode zhe = key_of(kZhe), dje = key_of(kDje);
    ASSERT_NE(zhe, 0) << "the lent key was put back after the bet";
    ASSERT_NE(dje, 0);
    // The next bet takes the same keys again.
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "ђж"));
    EXPECT_EQ(table.box_text(), "ђж");
    EXPECT_EQ(key_of(kZhe), zhe);
    EXPECT_EQ(key_of(kDje), dje);
    // More such letters than there are spare key codes: the key used
    // longest ago is lent anew, and every letter still goes in.
    const std::string many = "абвгдезийклмнопрстуфхцчшщъыьэюя";
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, many));
    EXPECT_EQ(table.box_text(), many);
    int kept = 0;
    for (uint32_t cp = 0x430; cp <= 0x44f; ++cp) kept += key_of(0x1000000 | cp) != 0;
    EXPECT_LT(kept, int(many.size() / 2)) << "the case did not run out of spare key codes";
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), kBoxX, kBoxY, "ђж"));
    EXPECT_EQ(table.box_text(), "ђж");
    zhe = key_of(kZhe);
    dje = key_of(kDje);
    // Another program gives the dje's key code a key of its own.
    KeySym own[2] = {XK_F20, XK_F20};
    XChangeKeyboardMapping(d, dje, 2, own, 1);
    put_back_lent_keys();
    EXPECT_EQ(key_of(kZhe), 0);
    EXPECT_EQ(key_of(XK_F20), dje) << "the shutdown wrote over a key that is no longer lent";
    XCloseDisplay(d);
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
        std::vector<std::string> want = {"click x=300 y=360 button=1 box=1", "select all"};
        for (size_t i = 1; i <= amount.size(); ++i) want.push_back("text " + amount.substr(0, i));
        return t.input_lines() == want;
    };
    EXPECT_TRUE(grown(left, "1234.56"));
    EXPECT_TRUE(grown(right, "0.25"));
}

}  // namespace
}  // namespace vm
