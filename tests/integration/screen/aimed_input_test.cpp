// Aimed input against a table whose client ends while the input is being
// sent. The server is held for each check and its events, yet it still
// hears of a closed connection and takes the window away in between: the
// case is put at that worst moment, after the checks and before the events.
#include "fake_table/fake_table_process.h"
#include "platform/platform.h"
#include "screen_reader/bet_typing.h"
#include "xvfb/keyboard.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::FakeTableProcess;

// What reached a fake from line `from` on: clicks, box texts, typed keys.
std::vector<std::string> reached(FakeTableProcess& table, std::size_t from) {
    (void)table.state();  // every input event sent so far has arrived
    std::vector<std::string> out = table.input_lines(from);
    for (const auto& l : table.lines_with("typed ", from)) out.push_back(l.text);
    return out;
}

std::optional<platform::WindowInfo> find(uint32_t id) {
    auto list = platform::create_window_list();
    if (!list) return std::nullopt;
    auto window = (*list)->find_window(id);
    return window ? *window : std::nullopt;
}

// Where the fake's bet box is on the screen once the window stands still
// (a window manager puts its frame around it first).
std::optional<platform::Point> box_of(FakeTableProcess& table) {
    std::optional<platform::Point> last;
    int still = 0;
    for (int i = 0; i < 400 && still < 5; ++i) {
        std::optional<platform::Point> now;
        if (auto w = find(table.window_id())) now = platform::Point{w->x + 500, w->y + 630};
        still = now && now == last ? still + 1 : 0;
        last = now;
        std::this_thread::sleep_for(10ms);
    }
    return still >= 5 ? last : std::nullopt;
}

// B lies under A at the same place, its box taking keys; A's client ends
// after the checks of a click or a key. Under a window manager A's frame
// outlives A until the manager hears of the end, and the manager holds a
// click until it has looked at it and then hands it on to whatever is
// under the pointer by then: the failure may only tell at the next event.
void nothing_reaches_the_table_below(bool window_manager) {
    FakeTableProcess b({.title = "B", .x = 100, .y = 50});
    b.command("move 100 50");
    const auto b_box_at = box_of(b);
    ASSERT_TRUE(b_box_at);
    {
        auto front = platform::create_window_foreground();
        ASSERT_TRUE(front && (*front)->bring_to_front(b.window_id()));
        auto input = platform::create_input_simulator();
        ASSERT_TRUE(input) << input.error();
        ASSERT_TRUE((*input)->move_mouse(*b_box_at));
        ASSERT_TRUE((*input)->click(platform::MouseButton::Left));
    }
    ASSERT_TRUE(b.wait_for("click ", 0, 5s));
    const std::string b_box = b.box_text();

    struct Case {
        const char* what;
        std::function<Result<void>(platform::InputSimulator&)> send;
    } cases[] = {
        {"a click", [](auto& in) { return in.click(platform::MouseButton::Left); }},
        {"a key", [](auto& in) { return in.key_click(platform::Key::Backspace); }},
        {"a typed character", [](auto& in) { return in.type_text("7"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTableProcess a({.title = "A", .x = 100, .y = 50});
        a.command("move 100 50");
        const auto box = box_of(a);
        ASSERT_EQ(box, b_box_at);
        auto front = platform::create_window_foreground();
        ASSERT_TRUE(front);
        ASSERT_TRUE((*front)->bring_to_front(a.window_id()));

        bool armed = false;
        auto input = platform::x11::make_input_simulator([&](platform::x11::HeldStep step, Display*) {
            if (step != platform::x11::HeldStep::before_events || !armed) return;
            armed = false;
            a.kill_now();
            // The server, idle until our next request, meanwhile hears of
            // the closed connection and takes A's window away.
            std::this_thread::sleep_for(100ms);
        });
        ASSERT_TRUE(input) << input.error();
        (*input)->aim_at(platform::InputTarget{a.window_id(), 0, std::nullopt});
        ASSERT_TRUE((*input)->move_mouse(*box));
        const std::size_t from_b = b.line_count();

        armed = true;
        const Result<void> r = c.send(**input);
        EXPECT_FALSE(armed) << "the case never reached the moment after the checks";
        if (!window_manager || !r) {
            ASSERT_FALSE(r) << "a send that did not reach the table reported success";
            EXPECT_EQ(r.error(), platform::kTargetLost);
        }
        EXPECT_EQ(reached(b, from_b), std::vector<std::string>{});
        // Refused from then on, however the world looks.
        EXPECT_FALSE((*input)->click(platform::MouseButton::Left));
        EXPECT_FALSE((*input)->type_text("8"));
        std::this_thread::sleep_for(200ms);  // a window manager's late replay
        EXPECT_EQ(reached(b, from_b), std::vector<std::string>{});
    }
    EXPECT_EQ(b.box_text(), b_box);
}

TEST(AimedInput, ATableWhoseClientEndsAfterTheChecksPassesNothingToTheTableBelow) {
    nothing_reaches_the_table_below(false);
}

TEST(AimedInput, UnderAWindowManagerTooNothingReachesTheTableBelow) {
    test::Openbox wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    nothing_reaches_the_table_below(true);
}

// ---- the user's hand inside the held step -------------------------------------

// A bet whose input simulator lets a test act inside the server's hold.
BetTypingPlatform held_platform(platform::x11::HeldStepHook hook) {
    BetTypingPlatform p = default_bet_typing_platform();
    p.input_simulator = [hook] { return platform::x11::make_input_simulator(hook); };
    return p;
}

std::vector<std::string> keys_of(FakeTableProcess& table, std::size_t from) {
    (void)table.state();
    std::vector<std::string> out;
    for (const auto& l : table.lines_with("key ", from)) out.push_back(l.text);
    return out;
}

// The real mouse moves the pointer while the server is held, between a
// click's press and its release (the input sent on the held connection
// stands for it): the click may have missed the box, so no key follows.
TEST(AimedInput, APointerMovedBetweenTheClicksPressAndReleaseLetsNoKeyFollow) {
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    table.command("move 100 50");
    const auto box = box_of(table);
    ASSERT_TRUE(box);
    const std::string id = std::to_string(table.window_id());
    struct Case {
        const char* what;
        int dx, dy;
    } cases[] = {{"3 px, within the bet box", 3, 0}, {"60 px, on the table", 60, -40}, {"off the table", 1200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table.command("reset");
        const std::size_t from = table.line_count();
        auto r = type_bet_amount(table.pid(), table.window_id(), 500, 630, "1234",
                                 held_platform([&](platform::x11::HeldStep step, Display* dpy) {
                                     if (step != platform::x11::HeldStep::between_press_and_release) return;
                                     XTestFakeMotionEvent(dpy, DefaultScreen(dpy), box->x + c.dx, box->y + c.dy,
                                                          CurrentTime);
                                 }));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Bet stopped: the pointer moved during the click on table window " + id +
                                 "; nothing was typed");
        EXPECT_EQ(keys_of(table, from), std::vector<std::string>{});
        EXPECT_EQ(table.input_lines(from), std::vector<std::string>{"click x=500 y=630 button=1 box=1"});
        EXPECT_EQ(table.box_text(), "999");
    }
    // Without the hand, the same bet goes in whole.
    table.command("reset");
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), 500, 630, "1234"));
    EXPECT_EQ(table.box_text(), "1234");
}

// Another window takes the keyboard focus right before one of the bet's
// held steps (another client's request, served between two of them): no key
// is sent from that step on, and one taken after the last key fails nothing.
TEST(AimedInput, TheFocusTakenInTheMiddleOfTheKeysStopsTheBet) {
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    FakeTableProcess other({.title = "W", .width = 400, .height = 300, .x = 1150, .y = 50});
    table.command("move 100 50");
    other.command("move 1150 50");
    ASSERT_TRUE(box_of(table) && box_of(other));
    const std::string id = std::to_string(table.window_id());
    const std::string focus_lost =
        "Bet stopped: table window " + id + " lost the keyboard focus; the bet box may hold part of the amount";
    // The held steps: the move, the click, Control, a, Home, Shift, End,
    // the four characters, the move back.
    struct Case {
        int step;  // the focus goes before this one (1 first)
        const char* reply;  // empty: the bet is made
        const char* box;
    } cases[] = {{3, "focus", "999"}, {6, "focus", "999"}, {9, "focus", "1"}, {11, "focus", "123"}, {12, "", "1234"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("the focus goes before held step " + std::to_string(c.step));
        table.command("reset");
        const std::size_t from = table.line_count(), from_other = other.line_count();
        int step = 0;
        auto r = type_bet_amount(table.pid(), table.window_id(), 500, 630, "1234",
                                 held_platform([&](platform::x11::HeldStep at, Display* dpy) {
                                     if (at != platform::x11::HeldStep::before_checks || ++step != c.step) return;
                                     XSetInputFocus(dpy, other.window_id(), RevertToParent, CurrentTime);
                                 }));
        if (std::string(c.reply).empty()) {
            EXPECT_TRUE(r) << r.error();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), focus_lost);
        }
        EXPECT_EQ(table.box_text(), c.box);
        EXPECT_EQ(keys_of(other, from_other), std::vector<std::string>{});
        EXPECT_EQ(other.input_lines(from_other), std::vector<std::string>{});
        // Every key the table got went into its box.
        for (const auto& k : keys_of(table, from)) EXPECT_NE(k.find("box=1"), std::string::npos) << k;
    }
}

// ---- the keyboard changed or held inside the held step -------------------------

// The keysyms of the keys the table got from `from` on, modifiers left out.
std::vector<std::string> keysyms_of(FakeTableProcess& table, std::size_t from) {
    std::vector<std::string> out;
    for (const auto& k : keys_of(table, from)) {
        const std::string sym = k.substr(4, k.find(' ', 4) - 4);
        if (sym != "Shift_L" && sym != "Control_L" && sym != "ISO_Level3_Shift" && sym != "ISO_Level5_Shift")
            out.push_back(sym);
    }
    return out;
}

// The display's keyboard set for a test and put back to a plain us layout
// after it, since one display may serve every test of the binary.
struct KeyboardFor {
    explicit KeyboardFor(const test::KeyboardSetting& s) { test::set_keyboard(std::getenv("DISPLAY"), s); }
    ~KeyboardFor() { test::set_keyboard(std::getenv("DISPLAY"), {}); }
};

// The user switches the layout or presses Caps Lock (another client's
// request, served between two held steps) after a key was chosen and before
// it is sent: the key would read as another character, so it is chosen
// again under the keyboard as it is then.
TEST(AimedInput, ALayoutSwitchedOrCapsLockPressedBeforeAKeyHasTheKeyChosenAgain) {
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    table.command("move 100 50");
    ASSERT_TRUE(box_of(table));
    // The held steps: the move, the click, Control, a, Home, Shift, End,
    // then the characters.
    struct Case {
        const char* what;
        test::KeyboardSetting keyboard;
        int step;  // the change comes before this held step (1 first)
        std::function<void(Display*)> change;
    } cases[] = {
        {"us,ru: switched to ru before the period", {.layouts = "us,ru"}, 9,
         [](Display* d) { XkbLockGroup(d, XkbUseCoreKbd, 1); }},
        {"us,fr: switched to fr before the a", {.layouts = "us,fr"}, 4,
         [](Display* d) { XkbLockGroup(d, XkbUseCoreKbd, 1); }},
        {"bepo: Caps Lock on before the first 0", {.layouts = "fr", .variants = "bepo"}, 8,
         [](Display* d) { XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardFor keyboard(c.keyboard);
        table.command("reset");
        const std::size_t from = table.line_count();
        int step = 0;
        auto r = type_bet_amount(table.pid(), table.window_id(), 500, 630, "0.06",
                                 held_platform([&](platform::x11::HeldStep at, Display* dpy) {
                                     if (at == platform::x11::HeldStep::before_checks && ++step == c.step) c.change(dpy);
                                 }));
        EXPECT_TRUE(r) << r.error();
        EXPECT_GT(step, c.step) << "the change never came";
        EXPECT_EQ(table.input_lines(from),
                  (std::vector<std::string>{"click x=500 y=630 button=1 box=1", "select all", "select all", "text 0",
                                            "text 0.", "text 0.0", "text 0.06"}));
        EXPECT_EQ(keysyms_of(table, from), (std::vector<std::string>{"a", "Home", "End", "0", "period", "0", "6"}));
    }
}

// Another client stands for the user's hand: its button or key goes down
// right before a held step (served between two of them), and stays down or,
// as a touchpad's tap, comes up at once. The step and every later one send
// nothing, and the reply says whether a character went in. A modifier
// tapped alone counts as any key: a lone Alt opens a Win32 window's menu,
// which takes the keys after it. The held steps: the move, the click,
// Control, a, Home, Shift, End, the four characters, the move back.
TEST(AimedInput, AButtonOrKeyPressedBeforeAStepStopsTheBetThere) {
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    table.command("move 100 50");
    ASSERT_TRUE(box_of(table));
    const std::string on = " while betting on table window " + std::to_string(table.window_id()) + "; ";
    const std::string held = "Bet stopped: a mouse button or a key is held down" + on;
    const std::string tapped = "Bet stopped: a mouse button or a key was pressed" + on;
    auto key = [](KeySym sym, bool down) {
        return [sym, down](Display* d) { XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down, CurrentTime); };
    };
    auto button = [](bool down) { return [down](Display* d) { XTestFakeButtonEvent(d, 1, down, CurrentTime); }; };
    const std::string click = "click x=500 y=630 button=1 box=1";
    const std::string selected = "select all";  // by Control+a, then by Home and Shift+End
    const char* part = "the bet box may hold part of the amount";
    struct Case {
        const char* what;
        int step;  // the hand goes down before this held step (1 first)
        std::function<void(Display*)> down, up;
        bool tap;  // up right after down, before the step looks
        std::string reply;
        std::vector<std::string> reached;
    } cases[] = {
        // The user's own press lands where the pointer is: off the table
        // before the move, on the bet point before the click.
        {"button 1 before the move", 1, button(true), button(false), false, held + "nothing was typed", {}},
        {"button 1 before the click", 2, button(true), button(false), false, held + "nothing was typed", {click}},
        // The bet's own Control is down at the a; the user's is another key.
        {"Ctrl before the a", 4, key(XK_Control_R, true), key(XK_Control_R, false), false,
         held + "nothing was typed", {click}},
        {"Shift before the period", 9, key(XK_Shift_R, true), key(XK_Shift_R, false), false, held + part,
         {click, selected, selected, "text 0"}},
        // Down before the bet's own Shift: held still at the Shift's step.
        {"Shift_L before the select-all's Shift", 6, key(XK_Shift_L, true), key(XK_Shift_L, false), false,
         held + "nothing was typed", {click, selected}},
        // Tapped and let go between two steps: nothing is down when a step
        // looks, yet the tap moved the caret or went into the box.
        {"button 1 tapped before the a", 4, button(true), button(false), true, tapped + "nothing was typed",
         {click, click}},
        {"5 tapped before the period", 9, key(XK_5, true), key(XK_5, false), true, tapped + part,
         {click, selected, selected, "text 0", "text 05"}},
        {"button 1 tapped before the move back", 12, button(true), button(false), true, tapped + part,
         {click, selected, selected, "text 0", "text 0.", "text 0.0", "text 0.06", click}},
        {"Alt_L tapped before the select-all", 3, key(XK_Alt_L, true), key(XK_Alt_L, false), true,
         tapped + "nothing was typed", {click}},
        {"Super_L tapped before the first character", 8, key(XK_Super_L, true), key(XK_Super_L, false), true,
         tapped + "nothing was typed", {click, selected, selected}},
        {"ISO_Level3_Shift tapped before the first character", 8, key(XK_ISO_Level3_Shift, true),
         key(XK_ISO_Level3_Shift, false), true, tapped + "nothing was typed", {click, selected, selected}},
        {"a lone Shift_L tapped before the second character", 9, key(XK_Shift_L, true), key(XK_Shift_L, false),
         true, tapped + part, {click, selected, selected, "text 0"}},
        {"Control_R tapped before the select-all's End", 7, key(XK_Control_R, true), key(XK_Control_R, false),
         true, tapped + "nothing was typed", {click, selected}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table.command("reset");
        Display* hand = XOpenDisplay(nullptr);
        ASSERT_TRUE(hand);
        XTestFakeMotionEvent(hand, -1, 1500, 1100, CurrentTime);
        XSync(hand, False);
        const std::size_t from = table.line_count();
        int step = 0;
        auto r = type_bet_amount(table.pid(), table.window_id(), 500, 630, "0.06",
                                 held_platform([&](platform::x11::HeldStep at, Display* dpy) {
                                     if (at != platform::x11::HeldStep::before_checks || ++step != c.step) return;
                                     c.down(dpy);
                                     if (c.tap) c.up(dpy);
                                 }));
        if (!c.tap) c.up(hand);
        XSync(hand, False);
        XCloseDisplay(hand);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.reply);
        EXPECT_EQ(step, c.step) << "a step followed the refused one";
        (void)table.state();
        EXPECT_EQ(table.input_lines(from), c.reached);
    }
}

// Sticky keys leave Shift latched for the next key: the bet would type
// Shift's characters. It waits for the latch to go, then types nothing and
// says why; once the latch is gone, the bet goes in whole.
TEST(AimedInput, AModifierLatchedByStickyKeysStopsTheBetBeforeTheMove) {
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    table.command("move 100 50");
    ASSERT_TRUE(box_of(table));
    const std::string display = std::getenv("DISPLAY");
    const std::size_t from = table.line_count();
    test::latch_modifiers(display, ShiftMask);
    ASSERT_EQ(test::keyboard_state(display).latched_mods, unsigned(ShiftMask));
    const auto start = std::chrono::steady_clock::now();
    auto r = type_bet_amount(table.pid(), table.window_id(), 500, 630, "0.06");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Bet stopped: a mouse button or a key is held down while betting on table window " +
                             std::to_string(table.window_id()) + "; nothing was typed");
    EXPECT_GE(took, 500ms) << "the bet did not wait for the latch to go";
    EXPECT_EQ(reached(table, from), std::vector<std::string>{});
    EXPECT_EQ(test::keyboard_state(display).latched_mods, unsigned(ShiftMask)) << "the bet took the user's latch";
    test::latch_modifiers(display, 0);
    ASSERT_TRUE(type_bet_amount(table.pid(), table.window_id(), 500, 630, "0.06"));
    EXPECT_EQ(table.box_text(), "0.06");
}

// The user's keyboard changes at the last moment of a key's held step,
// after its checks and before its send (the real keyboard still reaches a
// held server): a layout switched, Shift latched as sticky keys latch it,
// or Shift pressed there and let go right after the send. The key may have
// gone in as another character: the bet never says "ok" for it, and says
// the box may hold part of the amount.
TEST(AimedInput, AKeyboardChangedBetweenTheLastCheckAndTheSendStopsTheBet) {
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    table.command("move 100 50");
    ASSERT_TRUE(box_of(table));
    const std::string id = std::to_string(table.window_id());
    const std::string held =
        "Bet stopped: a mouse button or a key is held down while betting on table window " + id +
        "; the bet box may hold part of the amount";
    using platform::x11::HeldStep;
    struct Case {
        const char* what;
        test::KeyboardSetting keyboard;
        int step;  // the held step of the change (1 the move; 8 the first character)
        std::function<void(HeldStep, Display*)> change;
        std::string reply;
    } cases[] = {
        {"us,ru: switched to ru at the period's send", {.layouts = "us,ru"}, 9,
         [](HeldStep at, Display* d) {
             if (at == HeldStep::before_events) XkbLockGroup(d, XkbUseCoreKbd, 1);
         },
         "Failed to type text: The keyboard layout changed while the key was sent; the bet box may hold part of the "
         "amount"},
        {"Shift latched at the 6's send", {}, 11,
         [](HeldStep at, Display* d) {
             if (at == HeldStep::before_events) XkbLatchModifiers(d, XkbUseCoreKbd, ShiftMask, ShiftMask);
         },
         held},
        {"Shift down at the period's send, up right after it", {}, 9,
         [](HeldStep at, Display* d) {
             const KeyCode shift = XKeysymToKeycode(d, XK_Shift_R);
             if (at == HeldStep::before_events) XTestFakeKeyEvent(d, shift, True, CurrentTime);
             if (at == HeldStep::after_events) XTestFakeKeyEvent(d, shift, False, CurrentTime);
         },
         held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardFor keyboard(c.keyboard);
        table.command("reset");
        int step = 0;
        auto r = type_bet_amount(table.pid(), table.window_id(), 500, 630, "0.06",
                                 held_platform([&](HeldStep at, Display* dpy) {
                                     if (at == HeldStep::before_checks) ++step;
                                     if (step == c.step) c.change(at, dpy);
                                 }));
        EXPECT_FALSE(r) << "\"ok\" with the box at \"" << table.box_text() << "\"";
        if (!r) {
            EXPECT_EQ(r.error(), c.reply);
        }
        EXPECT_EQ(step, c.step) << "a step followed the stopped one";
        (void)table.state();
        // A latch the bet's key did not use up is the user's to keep; the
        // next case starts without it.
        test::latch_modifiers(std::getenv("DISPLAY"), 0);
    }
}

// The desk changes right after a key's held step has read the hands, the
// locks and the grabs, and before its last look at the keyboard: a Shift
// goes down (on the held connection, let go only after the bet), or a key
// sets off another client's passive grab made before the bet (the table
// loses the keyboard until the key is let go). What that last look takes
// in came before the send: the last digit is not sent, and the bet never
// says "ok".
TEST(AimedInput, WhatAKeysLastLookTakesInStopsTheBetBeforeTheSend) {
    FakeTableProcess table({.title = "A", .x = 100, .y = 50});
    table.command("move 100 50");
    ASSERT_TRUE(box_of(table));
    const std::string on = " while betting on table window " + std::to_string(table.window_id()) +
                           "; the bet box may hold part of the amount";
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    const KeyCode hotkey = XKeysymToKeycode(other, XK_F12);
    XGrabKey(other, hotkey, AnyModifier, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    struct Case {
        const char* what;
        KeySym key;  // pressed at the moment, let go after the bet
        std::string reply;
    } cases[] = {
        {"Shift pressed", XK_Shift_R, "Bet stopped: a mouse button or a key is held down" + on},
        {"another client's hotkey pressed", XK_F12, "Bet stopped: another program holds the keyboard or the mouse" + on},
    };
    // The held steps: the move, the click, Control, a, Home, Shift, End,
    // then the characters.
    constexpr int kLastDigit = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table.command("reset");
        int step = 0;
        bool pressed = false;
        auto r = type_bet_amount(table.pid(), table.window_id(), 500, 630, "12.5",
                                 held_platform([&](platform::x11::HeldStep at, Display* dpy) {
                                     if (at == platform::x11::HeldStep::before_checks) ++step;
                                     if (at != platform::x11::HeldStep::after_hold_reads || step != kLastDigit)
                                         return;
                                     XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, c.key), True, CurrentTime);
                                     pressed = true;
                                 }));
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, c.key), False, CurrentTime);
        XSync(other, False);
        EXPECT_TRUE(pressed) << "the case never reached the moment";
        EXPECT_FALSE(r) << "\"ok\" with the box at \"" << table.box_text() << "\"";
        if (!r) {
            EXPECT_EQ(r.error(), c.reply);
        }
        EXPECT_EQ(table.box_text(), "12.");
    }
    XUngrabKey(other, hotkey, AnyModifier, DefaultRootWindow(other));
    XCloseDisplay(other);
}

}  // namespace
}  // namespace vm
