#include "platform/x11/x11_platform.h"
#include "util/utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace vm::platform::x11 {
namespace {

KeySym key_sym(Key k) {
    switch (k) {
        case Key::Control: return XK_Control_L;
        case Key::Shift: return XK_Shift_L;
        case Key::Alt: return XK_Alt_L;
        case Key::A: return XK_a;
        case Key::Enter: return XK_Return;
        case Key::Escape: return XK_Escape;
        case Key::Backspace: return XK_BackSpace;
    }
    return NoSymbol;
}

KeySym char_sym(uint32_t cp) {
    if (cp == '\n') return XK_Return;
    if (cp == '\t') return XK_Tab;
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    return 0x01000000 | cp;
}

// Refused inside a held step: the layout or a lock changed since the key
// was chosen, so the key is chosen again.
constexpr std::string_view kKeyboardChanged = "The keyboard layout changed while the key was sent";
// How often a key is chosen again before the bet gives up on a keyboard
// whose layout keeps changing.
constexpr int kChoices = 3;

// The keyboard as the server reads a key: the effective group (the active
// layout), the locked modifiers (Caps Lock, Num Lock) and the map's version.
struct Keyboard {
    unsigned group = 0;
    unsigned locks = 0;
    uint64_t map = 0;
    bool operator==(const Keyboard&) const = default;
};

// A key chosen for a keysym, with the keyboard it was chosen under.
struct Chosen {
    KeyCode key = 0;
    bool shift = false;
    bool lent = false;  // a key with nothing on it lent the keysym
    Keyboard under;
};

// The keysym a client reads for the key with these modifiers in this group:
// the server's translation (a key with fewer groups wraps as the server
// wraps it), and Caps Lock capitalising a letter where the key's type does
// not consume it, as client libraries do.
KeySym reads_as(XkbDescPtr xkb, KeyCode kc, unsigned mods, unsigned group) {
    unsigned consumed = 0;
    KeySym sym = NoSymbol;
    if (!XkbTranslateKeyCode(xkb, kc, XkbBuildCoreState(mods, group), &consumed, &sym)) return NoSymbol;
    if ((mods & LockMask) && !(consumed & LockMask)) {
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(sym, &lower, &upper);
        sym = upper;
    }
    return sym;
}

class X11Input final : public InputSimulator {
public:
    X11Input(Connection c, int xkb_event, HeldStepHook hook)
        : conn_(std::move(c)), hook_(std::move(hook)), xkb_event_(xkb_event) {
        // Told of every change of the keyboard's map, so a key chosen under
        // an old map is chosen again.
        const unsigned changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(conn_.get(), XkbUseCoreKbd, changes, changes);
    }

    ~X11Input() override {
        Display* dpy = conn_.get();
        for (auto kc : held_keys_) XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
        for (auto b : held_buttons_) XTestFakeButtonEvent(dpy, b, False, CurrentTime);
        if (net_) XDestroyWindow(dpy, net_);
        XSync(dpy, False);
        if (keymap_) XkbFreeKeyboard(keymap_, 0, True);
    }

    Result<Point> cursor_position() override {
        Display* dpy = conn_.get();
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(dpy, conn_.root(), &root_ret, &child, &rx, &ry, &wx, &wy, &mask))
            return Result<Point>::failure("The pointer is on another screen");
        return Point{rx, ry};
    }

    Result<void> move_mouse(Point to) override {
        // The user's button held would make the move a drag of whatever it
        // went down on; a move elsewhere (the pointer put back) drags nothing
        // of the bet.
        const bool to_point = target_ && target_->point && *target_->point == to;
        return aimed(to_point ? Needs::hands_off : Needs::window,
                     [&] { XTestFakeMotionEvent(conn_.get(), DefaultScreen(conn_.get()), to.x, to.y, CurrentTime); });
    }

    Result<void> click(MouseButton button) override {
        unsigned b = button == MouseButton::Left ? 1 : button == MouseButton::Middle ? 2 : 3;
        auto r = aimed(Needs::pointer, [&] {
            XTestFakeButtonEvent(conn_.get(), b, True, CurrentTime);
            held_buttons_.insert(b);
            if (hook_) hook_(HeldStep::between_press_and_release, conn_.get());
            XTestFakeButtonEvent(conn_.get(), b, False, CurrentTime);
            held_buttons_.erase(b);
        }, true);
        if (r) wait_click_delivered();
        return r;
    }

    Result<void> key_down(Key key) override {
        auto down = [&](const Chosen& c) {
            XTestFakeKeyEvent(conn_.get(), c.key, True, CurrentTime);
            held_keys_.insert(c.key);
            pressed_[key] = c.key;
        };
        if (key == Key::A) return press_chosen([&] { return choose_select_key(); }, down);
        auto kc = XKeysymToKeycode(conn_.get(), key_sym(key));
        if (kc == 0) return Result<void>::failure("No key code for the key");
        return aimed(Needs::focus, [&] { down(Chosen{kc, false, false, Keyboard{}}); });
    }

    Result<void> key_up(Key key) override {
        KeyCode kc = 0;
        if (auto it = pressed_.find(key); it != pressed_.end()) {
            kc = it->second;
            pressed_.erase(it);
        } else {
            kc = XKeysymToKeycode(conn_.get(), key_sym(key));
        }
        if (kc == 0) return Result<void>::failure("No key code for the key");
        ErrorTrap trap(conn_.get());
        XTestFakeKeyEvent(conn_.get(), kc, False, CurrentTime);
        held_keys_.erase(kc);
        return done(trap);
    }

    Result<void> key_click(Key key) override {
        if (auto r = key_down(key); !r) return r;
        return key_up(key);
    }

    Result<void> type_text(std::string_view text) override {
        auto cps = utf8_code_points(text);
        if (!cps) return Result<void>::failure("The text is not valid UTF-8");
        for (uint32_t cp : *cps)
            if (auto r = type_char(char_sym(cp)); !r) return r;
        return Ok{};
    }

    bool wait_until_released(std::chrono::milliseconds limit) override {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (!hands_on()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void aim_at(std::optional<InputTarget> target) override {
        Display* dpy = conn_.get();
        target_ = target;
        lost_ = false;
        if (!target && net_) XUnmapWindow(dpy, net_);
        // Creations under the root from here on arrive on this connection,
        // so a check under the grab sees a new window under the id; one
        // before here the list's generations show.
        XSelectInput(dpy, conn_.root(), target ? SubstructureNotifyMask : NoEventMask);
        XSync(dpy, False);
        drain_events();
        if (target && target->generation != 0 &&
            window_generations({static_cast<Window>(target->window_id)})[0] != target->generation)
            lost_ = true;
    }

private:
    // A window manager that takes clicks to focus a window freezes the
    // pointer, looks at the click and only then lets it through; keys are
    // not held back meanwhile and would overtake it. The pointer can be
    // grabbed again once the click has been let through.
    void wait_click_delivered() {
        Display* dpy = conn_.get();
        for (int i = 0; i < 100; ++i) {
            int status = XGrabPointer(dpy, conn_.root(), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                                      CurrentTime);
            if (status == GrabSuccess) {
                XUngrabPointer(dpy, CurrentTime);
                XSync(dpy, False);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Result<void> done(ErrorTrap& trap) {
        if (auto e = trap.check()) return Result<void>::failure(*e);
        return Ok{};
    }

    Result<void> type_char(KeySym sym) {
        Display* dpy = conn_.get();
        const KeyCode shift_kc = XKeysymToKeycode(dpy, XK_Shift_L);
        return press_chosen([&] { return choose_key(sym); }, [&](const Chosen& c) {
            if (c.shift) {
                XTestFakeKeyEvent(dpy, shift_kc, True, CurrentTime);
                held_keys_.insert(shift_kc);
            }
            XTestFakeKeyEvent(dpy, c.key, True, CurrentTime);
            XTestFakeKeyEvent(dpy, c.key, False, CurrentTime);
            if (c.shift) {
                XTestFakeKeyEvent(dpy, shift_kc, False, CurrentTime);
                held_keys_.erase(shift_kc);
            }
        });
    }

    // Sends a key chosen before the server is held, in one held step that
    // first checks the keyboard is still as it was chosen under (a layout
    // switched or Caps Lock pressed meanwhile reads the key as another
    // character): else it is chosen again.
    template <class Choose, class Send>
    Result<void> press_chosen(Choose choose, Send send) {
        Display* dpy = conn_.get();
        for (int tries = 1;; ++tries) {
            Result<Chosen> chosen = choose();
            if (!chosen) return Result<void>::failure(chosen.error());
            expected_ = chosen->under;
            auto r = aimed(Needs::focus, [&] { send(*chosen); });
            expected_.reset();
            if (chosen->lent) {
                // Clients look the lent key up when they read the event,
                // which may be after the round trip: give them a moment.
                if (r) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                KeySym none[2] = {NoSymbol, NoSymbol};
                XChangeKeyboardMapping(dpy, chosen->key, 2, none, 1);
                XSync(dpy, False);
            }
            if (r || r.error() != kKeyboardChanged || tries == kChoices) return r;
        }
    }

    // The key a client reads as `sym` under the keyboard's group and locks,
    // without Shift where one does so, else with it. A character that only
    // another level gives (AltGr's), or no key, gets a key with nothing on
    // it lent for the keysym: before the server is held, so clients can
    // read the new map.
    Result<Chosen> choose_key(KeySym sym) {
        const Keyboard now = keyboard();
        XkbDescPtr xkb = keymap();
        if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
        for (bool shift : {false, true})
            for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
                if (reads_as(xkb, KeyCode(kc), now.locks | (shift ? ShiftMask : 0), now.group) == sym)
                    return Chosen{KeyCode(kc), shift, false, now};
        Display* dpy = conn_.get();
        const KeyCode kc = spare_keycode();
        if (kc == 0) return Result<Chosen>::failure("No free key code for the character");
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(dpy, kc, 2, syms, 1);
        return Chosen{kc, false, true, keyboard()};
    }

    // Select-all's key, pressed with Control alone: the one whose first
    // level in the active group is a, the letter clients bind it to. A
    // group without it (a Cyrillic layout) has clients read Control's keys
    // through a Latin group: there the key that carries a somewhere.
    Result<Chosen> choose_select_key() {
        const Keyboard now = keyboard();
        XkbDescPtr xkb = keymap();
        if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
            if (reads_as(xkb, KeyCode(kc), 0, now.group) == XK_a) return Chosen{KeyCode(kc), false, false, now};
        const KeyCode kc = XKeysymToKeycode(conn_.get(), XK_a);
        if (kc == 0) return Result<Chosen>::failure("No key code for the key");
        return Chosen{kc, false, false, now};
    }

    // The keyboard now, every change the server made so far heard of.
    Keyboard keyboard() {
        Display* dpy = conn_.get();
        XSync(dpy, False);
        if (drain_events(target_ ? target_->window_id : 0)) lost_ = true;
        XkbStateRec st{};
        XkbGetState(dpy, XkbUseCoreKbd, &st);
        return {st.group, st.locked_mods, map_changes_};
    }

    // The keyboard's map as the server has it, fetched again once changed.
    XkbDescPtr keymap() {
        if (!keymap_ || keymap_at_ != map_changes_) {
            if (keymap_) XkbFreeKeyboard(keymap_, 0, True);
            keymap_ = XkbGetMap(conn_.get(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
            keymap_at_ = map_changes_;
        }
        return keymap_;
    }

    // The user's hand on a mouse button or a key (one this simulator holds
    // is its own), or a modifier latched for the next key (sticky keys):
    // each would turn the bet's click or keys into others. A lock is no
    // hand: the key choice reads the keyboard with it.
    bool hands_on() {
        Display* dpy = conn_.get();
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(dpy, conn_.root(), &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
        if (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) return true;
        char keys[32] = {};
        XQueryKeymap(dpy, keys);
        for (int kc = 0; kc < 256; ++kc)
            if ((keys[kc / 8] >> (kc % 8)) & 1 && !held_keys_.count(KeyCode(kc))) return true;
        XkbStateRec st{};
        XkbGetState(dpy, XkbUseCoreKbd, &st);
        return st.latched_mods != 0 || st.latched_group != 0;
    }

    // What an aimed event needs of its target beyond being the same window:
    // a move elsewhere nothing more; a move to the target's point the
    // user's hands off the buttons and keys; a click that and the window
    // under the pointer, on the target's point; a key all that and the
    // keyboard focus as well.
    enum class Needs { window, hands_off, pointer, focus };

    // Sends the events of `send` as one step with the check of the aim: the
    // server serves no other client meanwhile, so the target can neither go
    // nor lose the focus between the check and the events (XTest hands its
    // events out while it handles the request). The real mouse still moves
    // the pointer while the server is held, between any two requests: a
    // click is checked again once released, the pointer still on its point.
    template <class Send>
    Result<void> aimed(Needs needs, Send send, bool check_after = false) {
        Display* dpy = conn_.get();
        if (!target_) {
            if (expected_ && keyboard() != *expected_) return Result<void>::failure(std::string(kKeyboardChanged));
            ErrorTrap trap(dpy);
            send();
            return done(trap);
        }
        XGrabServer(dpy);
        struct Release {
            Display* dpy;
            ~Release() {
                XUngrabServer(dpy);
                XFlush(dpy);
            }
        } release{dpy};
        if (hook_) hook_(HeldStep::before_checks, dpy);
        if (auto refused = refusal(needs)) return Result<void>::failure(std::string(*refused));
        if (hook_) hook_(HeldStep::before_events, dpy);
        ErrorTrap trap(dpy);
        send();
        auto sent = done(trap);
        // Caught by the net, or the window went as they were sent: they
        // did not all reach it.
        if (drain_events(target_->window_id)) {
            lost_ = true;
            return Result<void>::failure(std::string(kTargetLost));
        }
        if (sent && check_after) {
            ErrorTrap gone(dpy);
            XWindowAttributes attrs{};
            const Window top = top_level_of(dpy, target_->window_id);
            if (!top || !XGetWindowAttributes(dpy, target_->window_id, &attrs) || gone.check()) {
                lost_ = true;
                return Result<void>::failure(std::string(kTargetLost));
            }
            if (!pointer_on_target(top)) return Result<void>::failure(std::string(gone_or(kPointerMoved)));
        }
        return sent;
    }

    // Why the target does not take the event now; nothing when it does.
    // The pointer is put back on the target's point first, for a click or
    // a key, wherever the user has moved it.
    std::optional<std::string_view> refusal(Needs needs) {
        Display* dpy = conn_.get();
        const Window w = target_->window_id;
        if (lost_) return kTargetLost;
        XSync(dpy, False);
        if (drain_events(w)) lost_ = true;
        if (lost_) return kTargetLost;
        ErrorTrap trap(dpy);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, w, &attrs) || trap.check()) {
            lost_ = true;
            return kTargetLost;
        }
        if (needs == Needs::window) return std::nullopt;
        if (hands_on()) return kInputHeld;
        if (expected_) {
            const bool same = keyboard() == *expected_;
            if (lost_) return kTargetLost;
            if (!same) return kKeyboardChanged;
        }
        if (needs == Needs::hands_off) return std::nullopt;
        const Window top = top_level_of(dpy, w);
        if (!top) return kTargetLost;
        if (attrs.map_state != IsViewable) return kTargetCovered;
        spread_net_under(top);
        if (needs == Needs::focus) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(dpy, &focus, &revert);
            if (focus == None || focus == PointerRoot || top_level_of(dpy, focus) != top) return gone_or(kFocusLost);
        }
        if (target_->point) {
            if (auto at = pointer_place(); at && at->first != *target_->point)
                XTestFakeMotionEvent(dpy, DefaultScreen(dpy), target_->point->x, target_->point->y, CurrentTime);
        }
        if (!pointer_on_target(top)) return gone_or(kTargetCovered);
        if (trap.check()) return kTargetLost;
        return std::nullopt;
    }

    // A table whose client ends takes its focus and its place under the
    // pointer with it, whenever between two requests the server hears of
    // the end: a refusal for either is looked at again, so a table that
    // went is told as gone.
    std::string_view gone_or(std::string_view why) {
        Display* dpy = conn_.get();
        XSync(dpy, False);
        if (drain_events(target_->window_id)) lost_ = true;
        ErrorTrap trap(dpy);
        XWindowAttributes attrs{};
        if (lost_ || !XGetWindowAttributes(dpy, target_->window_id, &attrs) || trap.check()) {
            lost_ = true;
            return kTargetLost;
        }
        return why;
    }

    // The pointer's place and the top-level window under it.
    std::optional<std::pair<Point, Window>> pointer_place() {
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(conn_.get(), conn_.root(), &root_ret, &child, &rx, &ry, &wx, &wy, &mask))
            return std::nullopt;
        return std::make_pair(Point{rx, ry}, child);
    }

    // The pointer over `top` and, where the target has a point, on it.
    bool pointer_on_target(Window top) {
        auto at = pointer_place();
        if (!at || !top || at->second != top) return false;
        return !target_->point || at->first == *target_->point;
    }

    // Holding the server does not hold a client's end: the server still
    // hears of a closed connection, between any two of our requests, and
    // takes that client's windows away at once. Events sent after the last
    // check would then fall through to whatever lay under the table. A window
    // of ours, which takes input and shows nothing, lies right under the
    // table (laid there again under each hold, where only an ending client
    // can change the stack) and catches them; what it caught tells the send
    // failed. The focus of a table that went falls back to the root or to
    // the pointer's window, so keys too land in it.
    void spread_net_under(Window top) {
        Display* dpy = conn_.get();
        if (!net_) {
            XSetWindowAttributes a{};
            a.override_redirect = True;
            a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;
            net_ = XCreateWindow(dpy, conn_.root(), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWOverrideRedirect | CWEventMask, &a);
        }
        XWindowAttributes t{};
        if (!XGetWindowAttributes(dpy, top, &t)) return;  // gone: the checks that follow refuse
        XWindowChanges c{};
        c.x = t.x;
        c.y = t.y;
        c.width = std::max(1, t.width + 2 * t.border_width);
        c.height = std::max(1, t.height + 2 * t.border_width);
        c.sibling = top;
        c.stack_mode = Below;
        XConfigureWindow(dpy, net_, CWX | CWY | CWWidth | CWHeight | CWSibling | CWStackMode, &c);
        XMapWindow(dpy, net_);
    }

    // Empties the event queue; true when it told of a creation or
    // destruction of `w`, or of input caught by the net.
    bool drain_events(Window w = 0) {
        Display* dpy = conn_.get();
        bool touched = false;
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == CreateNotify && w && ev.xcreatewindow.window == w) touched = true;
            if (ev.type == DestroyNotify && w && ev.xdestroywindow.window == w) touched = true;
            const bool input = ev.type == ButtonPress || ev.type == ButtonRelease || ev.type == KeyPress ||
                               ev.type == KeyRelease;
            if (input && net_ && ev.xany.window == net_) touched = true;
            if (ev.type == MappingNotify) {
                XRefreshKeyboardMapping(&ev.xmapping);
                ++map_changes_;
            }
            if (ev.type == xkb_event_) {
                const int kind = reinterpret_cast<XkbEvent*>(&ev)->any.xkb_type;
                if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify) ++map_changes_;
            }
        }
        return touched;
    }

    KeyCode spare_keycode() {
        Display* dpy = conn_.get();
        int lo = 0, hi = 0;
        XDisplayKeycodes(dpy, &lo, &hi);
        int per = 0;
        KeySym* map = XGetKeyboardMapping(dpy, lo, hi - lo + 1, &per);
        KeyCode found = 0;
        for (int kc = hi; kc >= lo && !found; --kc) {
            bool empty = true;
            for (int j = 0; j < per; ++j) empty = empty && map[(kc - lo) * per + j] == NoSymbol;
            if (empty) found = static_cast<KeyCode>(kc);
        }
        XFree(map);
        return found;
    }

    Connection conn_;
    std::set<KeyCode> held_keys_;
    std::map<Key, KeyCode> pressed_;  // the key each held Key went down on
    std::set<unsigned> held_buttons_;
    HeldStepHook hook_;
    std::optional<InputTarget> target_;
    bool lost_ = false;  // the target went: nothing brings it back
    Window net_ = 0;     // see spread_net_under
    int xkb_event_ = 0;  // the keyboard extension's event code
    uint64_t map_changes_ = 0;  // changes of the keyboard's map heard of
    XkbDescPtr keymap_ = nullptr;
    uint64_t keymap_at_ = 0;  // the map_changes_ it was fetched at
    std::optional<Keyboard> expected_;  // see press_chosen
};

}  // namespace

Result<std::unique_ptr<InputSimulator>> make_input_simulator() { return make_input_simulator(HeldStepHook{}); }

Result<std::unique_ptr<InputSimulator>> make_input_simulator(HeldStepHook hook) {
    auto c = Connection::open();
    if (!c) return Result<std::unique_ptr<InputSimulator>>::failure(c.error());
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c->get(), &ev, &err, &major, &minor))
        return Result<std::unique_ptr<InputSimulator>>::failure("The display has no XTEST extension");
    // Without it nothing tells which key the server reads as a character.
    int opcode = 0, xkb_event = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
    if (!XkbQueryExtension(c->get(), &opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor))
        return Result<std::unique_ptr<InputSimulator>>::failure("The display has no XKEYBOARD extension");
    return std::unique_ptr<InputSimulator>(std::make_unique<X11Input>(std::move(*c), xkb_event, std::move(hook)));
}

}  // namespace vm::platform::x11
