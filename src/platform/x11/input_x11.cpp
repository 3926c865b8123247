#include "platform/x11/x11_platform.h"
#include "util/utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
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

// A key chosen for a keysym, with the keyboard it was chosen under, and the
// keys held with it: Shift, the level-3 shift, the level-5 shift (0: none).
struct Chosen {
    KeyCode key = 0;
    bool shift = false;
    bool lent = false;  // a key with nothing on it lent the keysym
    Keyboard under;
    KeyCode level3 = 0;
    KeyCode level5 = 0;
};

// Keys lent a character belong to the program, not to one bet: a client
// that reads its input late looks the key up only then. Each keeps its
// character until the program ends, or until the map no longer gives it
// (a map replaced gives those key codes what it will).
struct LentKeys {
    std::mutex m;
    struct Lent {
        KeySym sym = NoSymbol;
        uint64_t used = 0;
    };
    std::map<KeyCode, Lent> keys;
    uint64_t clock = 0;
};

LentKeys& lent_keys() {
    static LentKeys* keys = new LentKeys;  // outlives every simulator; the program ends without destructors
    return *keys;
}

// Whether the key gives exactly `sym` and nothing else, in every group, as
// it was lent.
bool carries(XkbDescPtr xkb, KeyCode kc, KeySym sym) {
    if (kc < xkb->min_key_code || kc > xkb->max_key_code) return false;
    if (XkbKeyNumGroups(xkb, kc) != 1) return false;
    const int width = XkbKeyGroupWidth(xkb, kc, 0);
    if (width < 1) return false;
    for (int level = 0; level < width; ++level)
        if (XkbKeySymEntry(xkb, kc, level, 0) != sym) return false;
    return true;
}

// The group of the key that the keyboard's group selects, as the server
// brings a group out of the key's range back into it.
int key_group(XkbDescPtr xkb, KeyCode kc, unsigned group) {
    const int n = XkbKeyNumGroups(xkb, kc);
    if (n == 0) return -1;
    if (int(group) < n) return int(group);
    const unsigned char info = XkbKeyGroupInfo(xkb, kc);
    switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange: return n - 1;
        case XkbRedirectIntoRange: {
            const int g = XkbOutOfRangeGroupNumber(info);
            return g < n ? g : 0;
        }
        default: return int(group) % n;
    }
}

// The real modifiers bound to the map's virtual modifier of this name.
unsigned virtual_mod(XkbDescPtr xkb, Display* dpy, const char* name) {
    if (!xkb->names || !xkb->server) return 0;
    const Atom want = XInternAtom(dpy, name, True);
    if (want == None) return 0;
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (xkb->names->vmods[i] == want) return xkb->server->vmods[i];
    return 0;
}

unsigned real_of_vmods(XkbDescPtr xkb, unsigned vmods) {
    unsigned real = 0;
    if (!xkb->server) return 0;
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (vmods & (1u << i)) real |= xkb->server->vmods[i];
    return real;
}

// The key that sets `mask` while held, on its first level in the keyboard's
// group: an ISO_Level3_Shift or ISO_Level5_Shift whose action sets the
// modifier, never latches or locks it. The lowest such key code (in the
// usual maps one that no physical key sends).
KeyCode shift_key(XkbDescPtr xkb, KeySym sym, unsigned mask, unsigned group) {
    if (!mask) return 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        const int g = key_group(xkb, KeyCode(kc), group);
        if (g < 0 || XkbKeySymEntry(xkb, kc, 0, g) != sym || !XkbKeyHasActions(xkb, kc)) continue;
        const XkbAction* act = XkbKeyActionEntry(xkb, kc, 0, g);
        if (!act || act->type != XkbSA_SetMods) continue;
        unsigned sets = act->mods.mask | act->mods.real_mods | real_of_vmods(xkb, XkbModActionVMods(&act->mods));
        if ((act->mods.flags & XkbSA_UseModMapMods) && xkb->map && xkb->map->modmap) sets |= xkb->map->modmap[kc];
        if (sets & mask) return KeyCode(kc);
    }
    return 0;
}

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
    X11Input(Connection c, int xkb_event, int xi_opcode, HeldStepHook hook)
        : conn_(std::move(c)), hook_(std::move(hook)), xkb_event_(xkb_event), xi_opcode_(xi_opcode) {
        Display* dpy = conn_.get();
        // Told of every change of the keyboard's map, so a key chosen under
        // an old map is chosen again, and of its state, so a change between
        // the last check and a send is seen once the send is done.
        const unsigned changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask;
        XkbSelectEvents(dpy, XkbUseCoreKbd, changes, changes);
        const unsigned state = XkbModifierStateMask | XkbModifierLatchMask | XkbModifierLockMask |
                               XkbGroupStateMask | XkbGroupLatchMask | XkbGroupLockMask;
        XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask, state);
        // Every button that goes down, whichever window gets it.
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
        XISelectEvents(dpy, conn_.root(), &mask, 1);
        XIGetClientPointer(dpy, None, &pointer_);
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
        own_buttons_ = {b};
        auto r = aimed(Needs::pointer, [&] {
            XTestFakeButtonEvent(conn_.get(), b, True, CurrentTime);
            held_buttons_.insert(b);
            if (hook_) hook_(HeldStep::between_press_and_release, conn_.get());
            XTestFakeButtonEvent(conn_.get(), b, False, CurrentTime);
            held_buttons_.erase(b);
        }, true);
        own_buttons_.clear();
        // Keys sent while the click is still held back would reach the
        // window before the click gives its box the focus.
        if (r && !wait_click_delivered()) return Result<void>::failure(std::string(kInputGrabbed));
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
        own_keys_ = {kc};
        auto r = aimed(Needs::focus, [&] { down(Chosen{kc, false, false, Keyboard{}}); });
        own_keys_.clear();
        return r;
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
            Display* dpy = conn_.get();
            // Held, so that no grab begins between a probe and the reading
            // of the focus events it sent.
            XGrabServer(dpy);
            XSync(dpy, False);
            drain_events(target_ ? target_->window_id : 0);
            const bool on = hold(true).has_value();
            XUngrabServer(dpy);
            XFlush(dpy);
            if (!on) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void aim_at(std::optional<InputTarget> target) override {
        Display* dpy = conn_.get();
        if (target_ && (!target || target->window_id != target_->window_id)) {
            ErrorTrap gone(dpy);
            XSelectInput(dpy, target_->window_id, NoEventMask);
            XSync(dpy, False);
            (void)gone.check();
        }
        target_ = target;
        lost_ = false;
        keyboard_grabbed_ = false;
        if (!target && net_) XUnmapWindow(dpy, net_);
        // Creations under the root from here on arrive on this connection,
        // so a check under the grab sees a new window under the id; one
        // before here the list's generations show.
        XSelectInput(dpy, conn_.root(), target ? SubstructureNotifyMask : NoEventMask);
        // The table's own focus events tell of another client's keyboard
        // grab, a hotkey's passive one included, as the table sees it.
        if (target) {
            ErrorTrap gone(dpy);
            XSelectInput(dpy, target->window_id, FocusChangeMask);
            XSync(dpy, False);
            (void)gone.check();
        }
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
    // grabbed again once the click has been let through. False when it
    // still is not after the wait.
    bool wait_click_delivered() {
        for (int i = 0; i < 100; ++i) {
            if (!pointer_grabbed()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Another client's active pointer grab: a grab of our own on the
    // window the pointer is in (the deepest one under it, so that no
    // crossing event is sent), let go at once.
    bool pointer_grabbed() {
        Display* dpy = conn_.get();
        ErrorTrap trap(dpy);
        Window w = conn_.root();
        for (int depth = 0; depth < 64; ++depth) {
            Window root_ret = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            if (!XQueryPointer(dpy, w, &root_ret, &child, &rx, &ry, &wx, &wy, &mask) || !child) break;
            w = child;
        }
        const int status = XGrabPointer(dpy, w, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (status == GrabSuccess) XUngrabPointer(dpy, CurrentTime);
        (void)trap.check();
        return status == AlreadyGrabbed || status == GrabFrozen;
    }

    // Another client's active keyboard grab, by a grab of our own let go at
    // once. It sends the focused window FocusOut and FocusIn (modes Grab and
    // Ungrab), which toolkits pass over; those are taken in here, and only
    // another client's grab counts from then on. Once it went through, the
    // table's focus events tell of later grabs: probing again would send
    // them again for nothing.
    bool keyboard_grab_probe() {
        Display* dpy = conn_.get();
        ErrorTrap trap(dpy);
        const int status = XGrabKeyboard(dpy, conn_.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess) XUngrabKeyboard(dpy, CurrentTime);
        (void)trap.check();  // a round trip: the focus events it sent are in
        if (status == AlreadyGrabbed || status == GrabFrozen) return true;
        own_focus_events_ = true;
        drain_events(target_ ? target_->window_id : 0);
        own_focus_events_ = false;
        keyboard_probed_ = true;
        return false;
    }

    Result<void> done(ErrorTrap& trap) {
        if (auto e = trap.check()) return Result<void>::failure(*e);
        return Ok{};
    }

    Result<void> type_char(KeySym sym) {
        Display* dpy = conn_.get();
        const KeyCode shift_kc = XKeysymToKeycode(dpy, XK_Shift_L);
        return press_chosen([&] { return choose_key(sym); }, [&](const Chosen& c) {
            std::vector<KeyCode> with;
            if (c.shift) with.push_back(shift_kc);
            if (c.level3) with.push_back(c.level3);
            if (c.level5) with.push_back(c.level5);
            for (KeyCode m : with) {
                XTestFakeKeyEvent(dpy, m, True, CurrentTime);
                held_keys_.insert(m);
            }
            XTestFakeKeyEvent(dpy, c.key, True, CurrentTime);
            XTestFakeKeyEvent(dpy, c.key, False, CurrentTime);
            for (auto it = with.rbegin(); it != with.rend(); ++it) {
                XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
                held_keys_.erase(*it);
            }
        });
    }

    // Sends a key chosen before the server is held, in one held step that
    // first checks the keyboard is still as it was chosen under (a layout
    // switched or Caps Lock pressed meanwhile reads the key as another
    // character): else it is chosen again. A lent key stays lent.
    template <class Choose, class Send>
    Result<void> press_chosen(Choose choose, Send send) {
        Display* dpy = conn_.get();
        for (int tries = 1;; ++tries) {
            Result<Chosen> chosen = choose();
            if (!chosen) return Result<void>::failure(chosen.error());
            expected_ = chosen->under;
            const unsigned mods = (chosen->shift ? ShiftMask : 0) | (chosen->level3 ? level3_ : 0) |
                                  (chosen->level5 ? level5_ : 0);
            XkbDescPtr xkb = keymap();
            reading_ = Reading{chosen->key, mods,
                               xkb ? reads_as(xkb, chosen->key, chosen->under.locks | mods, chosen->under.group)
                                   : NoSymbol};
            own_keys_ = {chosen->key};
            if (chosen->shift) own_keys_.insert(XKeysymToKeycode(dpy, XK_Shift_L));
            if (chosen->level3) own_keys_.insert(chosen->level3);
            if (chosen->level5) own_keys_.insert(chosen->level5);
            auto r = aimed(Needs::focus, [&] { send(*chosen); });
            expected_.reset();
            reading_.reset();
            own_keys_.clear();
            if (r || r.error() != kKeyboardChanged || tries == kChoices) return r;
        }
    }

    // The key a client reads as `sym` under the keyboard's group and locks:
    // without a shift where one does so, else with Shift, the level-3
    // shift, the level-5 shift or their combinations (each pressed by a key
    // that sets it only while held). A character that no level gives gets
    // a key lent for it (see lend_key).
    Result<Chosen> choose_key(KeySym sym) {
        const Keyboard now = keyboard();
        XkbDescPtr xkb = keymap();
        if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
        const KeyCode l3 = shift_key(xkb, XK_ISO_Level3_Shift, level3_, now.group);
        const KeyCode l5 = shift_key(xkb, XK_ISO_Level5_Shift, level5_, now.group);
        for (unsigned combo = 0; combo < 8; ++combo) {
            const bool shift = combo & 1, three = combo & 2, five = combo & 4;
            if ((three && !l3) || (five && !l5)) continue;
            const unsigned mods =
                now.locks | (shift ? ShiftMask : 0) | (three ? level3_ : 0) | (five ? level5_ : 0);
            for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
                if (kc == l3 || kc == l5) continue;
                if (reads_as(xkb, KeyCode(kc), mods, now.group) == sym)
                    return Chosen{KeyCode(kc), shift, false, now, KeyCode(three ? l3 : 0), KeyCode(five ? l5 : 0)};
            }
        }
        return lend_key(sym);
    }

    // A key with nothing on it lent for the keysym, before the server is
    // held, so clients can read the new map. It stays lent: a later bet
    // takes it again while the map still gives it the character. When no
    // key code is free, the lent key used longest ago is lent anew.
    Result<Chosen> lend_key(KeySym sym) {
        Display* dpy = conn_.get();
        XkbDescPtr xkb = keymap();
        if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
        LentKeys& lent = lent_keys();
        std::lock_guard lock(lent.m);
        // A record whose key no longer carries what was lent belongs to a
        // map that was replaced: the key code is the new map's now.
        for (auto it = lent.keys.begin(); it != lent.keys.end();)
            it = carries(xkb, it->first, it->second.sym) ? std::next(it) : lent.keys.erase(it);
        for (auto& [kc, l] : lent.keys)
            if (l.sym == sym) {
                l.used = ++lent.clock;
                return Chosen{kc, false, true, keyboard()};
            }
        KeyCode kc = spare_keycode();
        if (kc == 0 && !lent.keys.empty())
            kc = std::min_element(lent.keys.begin(), lent.keys.end(), [](const auto& a, const auto& b) {
                     return a.second.used < b.second.used;
                 })->first;
        if (kc == 0) return Result<Chosen>::failure("No free key code for the character");
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(dpy, kc, 2, syms, 1);
        lent.keys[kc] = {sym, ++lent.clock};
        return Chosen{kc, false, true, keyboard()};
    }

    // Select-all's key, pressed with Control alone: the one whose first
    // level in the active group is a, the letter clients bind it to. A
    // group without it (a Cyrillic layout) has clients read Control's keys
    // through a Latin group: there the key that carries a somewhere. A map
    // without a at all gets it lent.
    Result<Chosen> choose_select_key() {
        const Keyboard now = keyboard();
        XkbDescPtr xkb = keymap();
        if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
            if (reads_as(xkb, KeyCode(kc), 0, now.group) == XK_a) return Chosen{KeyCode(kc), false, false, now};
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
            for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g)
                if (XkbKeySymEntry(xkb, kc, 0, g) == XK_a) return Chosen{KeyCode(kc), false, false, now};
        return lend_key(XK_a);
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

    // The keyboard's map as the server has it, fetched again once changed,
    // with the real modifiers its Num Lock, level-3 and level-5 shifts set.
    XkbDescPtr keymap() {
        if (!keymap_ || keymap_at_ != map_changes_) {
            Display* dpy = conn_.get();
            if (keymap_) XkbFreeKeyboard(keymap_, 0, True);
            keymap_ = XkbGetMap(dpy,
                                XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbVirtualModsMask |
                                    XkbModifierMapMask,
                                XkbUseCoreKbd);
            keymap_at_ = map_changes_;
            num_lock_ = level3_ = level5_ = 0;
            if (keymap_ && XkbGetNames(dpy, XkbVirtualModNamesMask, keymap_) == Success) {
                num_lock_ = virtual_mod(keymap_, dpy, "NumLock");
                level3_ = virtual_mod(keymap_, dpy, "LevelThree");
                level5_ = virtual_mod(keymap_, dpy, "LevelFive");
            }
        }
        return keymap_;
    }

    // Why the user's desk would turn the bet's click or keys into others:
    // a hand on a mouse button (any of them) or a key (one this simulator
    // holds is its own), a modifier latched for the next key (sticky keys),
    // a modifier locked that the key choice cannot read (Control, Alt,
    // Super: only Shift, Caps Lock, Num Lock and the level-3 and level-5
    // shifts are read), or another client's grab of the pointer or the
    // keyboard. `probe_pointer` probes the pointer's grab; the keyboard's is
    // probed once, after that told by the table's focus events.
    std::optional<std::string_view> hold(bool probe_pointer) {
        Display* dpy = conn_.get();
        if (buttons_down()) return kInputHeld;
        char keys[32] = {};
        XQueryKeymap(dpy, keys);
        for (int kc = 0; kc < 256; ++kc)
            if ((keys[kc / 8] >> (kc % 8)) & 1 && !held_keys_.count(KeyCode(kc))) return kInputHeld;
        XkbStateRec st{};
        XkbGetState(dpy, XkbUseCoreKbd, &st);
        if (st.latched_mods != 0 || st.latched_group != 0) return kInputHeld;
        (void)keymap();
        const unsigned readable = ShiftMask | LockMask | num_lock_ | level3_ | level5_;
        if (st.locked_mods & ~readable) return kModifierLocked;
        if (keyboard_grabbed_) return kInputGrabbed;
        if (probe_pointer && pointer_grabbed()) return kInputGrabbed;
        if (!keyboard_probed_ && keyboard_grab_probe()) return kInputGrabbed;
        if (keyboard_grabbed_) return kInputGrabbed;
        return std::nullopt;
    }

    // Every button of the pointer, as XInput 2 has it (the core state stops
    // at button 5; side buttons are 8 and 9).
    bool buttons_down() {
        Display* dpy = conn_.get();
        Window root_ret = 0, child = 0;
        double rx = 0, ry = 0, wx = 0, wy = 0;
        XIButtonState buttons{};
        XIModifierState mods{};
        XIGroupState group{};
        if (!XIQueryPointer(dpy, pointer_, conn_.root(), &root_ret, &child, &rx, &ry, &wx, &wy, &buttons, &mods,
                            &group))
            return false;
        bool down = false;
        for (int b = 1; b < buttons.mask_len * 8; ++b)
            if (XIMaskIsSet(buttons.mask, b) && !held_buttons_.count(unsigned(b))) down = true;
        XFree(buttons.mask);
        return down;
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
    // events out while it handles the request). The real mouse and keyboard
    // still reach the server while it is held, between any two requests:
    // the hands and the keyboard are checked last, and what the server
    // reported of them up to the end of the send is taken in before the
    // step ends. A click is checked again once released, the pointer still
    // on its point.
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
        seen_ = {};
        if (hook_) hook_(HeldStep::before_events, dpy);
        ErrorTrap trap(dpy);
        send();
        if (hook_) hook_(HeldStep::after_events, dpy);
        auto sent = done(trap);
        // Caught by the net, or the window went as they were sent: they
        // did not all reach it.
        if (drain_events(target_->window_id)) {
            lost_ = true;
            return Result<void>::failure(std::string(kTargetLost));
        }
        if (sent && needs >= Needs::pointer) {
            const bool key = needs == Needs::focus;
            if (seen_.grab) return Result<void>::failure(std::string(key ? kGrabbedAtSend : kInputGrabbed));
            if (seen_.button || seen_.state) return Result<void>::failure(std::string(key ? kHeldAtSend : kInputHeld));
            // A map told of anew (another keyboard's keys coming in tell so
            // too) counts where the key now reads as another character.
            if (seen_.map && key && reading_ && reads_now(*reading_) != reading_->sym)
                return Result<void>::failure(std::string(kLayoutChangedAtSend));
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
    // a key, wherever the user has moved it. The hands and the keyboard
    // come last, right before the send.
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
        if (needs != Needs::hands_off) {
            const Window top = top_level_of(dpy, w);
            if (!top) return kTargetLost;
            if (attrs.map_state != IsViewable) return kTargetCovered;
            spread_net_under(top);
            if (needs == Needs::focus) {
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(dpy, &focus, &revert);
                if (focus == None || focus == PointerRoot || top_level_of(dpy, focus) != top)
                    return gone_or(kFocusLost);
            }
            if (target_->point) {
                if (auto at = pointer_place(); at && at->first != *target_->point)
                    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), target_->point->x, target_->point->y, CurrentTime);
            }
            if (!pointer_on_target(top)) return gone_or(kTargetCovered);
            if (trap.check()) return kTargetLost;
        }
        // What the server told of so far is in the reads below; what it
        // tells from here on counts as seen after them.
        if (drain_events(w)) lost_ = true;
        if (lost_) return kTargetLost;
        if (auto held = hold(needs == Needs::hands_off || needs == Needs::pointer)) return held;
        if (expected_) {
            const bool same = keyboard() == *expected_;
            if (lost_) return kTargetLost;
            if (!same) return kKeyboardChanged;
        }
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
    // destruction of `w`, or of input caught by the net. What else it
    // tells goes into seen_ (since the last check) and keyboard_grabbed_.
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
                seen_.map = true;
            }
            if ((ev.type == FocusOut || ev.type == FocusIn) && target_ && ev.xfocus.window == target_->window_id &&
                !own_focus_events_) {
                const int mode = ev.xfocus.mode;
                // A grab began (FocusOut, mode Grab), or the focus came to
                // the table while one holds (mode WhileGrabbed); it ended
                // with FocusIn, mode Ungrab.
                if ((ev.type == FocusOut && mode == NotifyGrab) || mode == NotifyWhileGrabbed) {
                    keyboard_grabbed_ = true;
                    seen_.grab = true;
                }
                if (ev.type == FocusIn && mode == NotifyUngrab) keyboard_grabbed_ = false;
            }
            if (ev.type == GenericEvent && ev.xcookie.extension == xi_opcode_ &&
                XGetEventData(dpy, &ev.xcookie)) {
                if (ev.xcookie.evtype == XI_RawButtonPress) {
                    const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
                    if (!own_buttons_.count(unsigned(raw->detail))) seen_.button = true;
                }
                XFreeEventData(dpy, &ev.xcookie);
            }
            if (ev.type == xkb_event_) {
                const auto* xe = reinterpret_cast<XkbEvent*>(&ev);
                const int kind = xe->any.xkb_type;
                if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify) {
                    ++map_changes_;
                    seen_.map = true;
                }
                // A change the step's own keys did not make: a modifier
                // pressed or let go, a latch (used up by the step's key, so
                // the state read afterwards would be as before), a lock, a
                // group.
                if (kind == XkbStateNotify && !own_keys_.count(KeyCode(xe->state.keycode))) {
                    const unsigned mods = XkbModifierStateMask | XkbModifierBaseMask | XkbModifierLatchMask |
                                          XkbModifierLockMask;
                    if (xe->state.changed & mods) seen_.state = true;
                    if (xe->state.changed & (XkbGroupStateMask | XkbGroupBaseMask | XkbGroupLatchMask |
                                             XkbGroupLockMask))
                        seen_.map = true;  // the keys read as another layout's
                }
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

    // How the key of a step was read when it was chosen.
    struct Reading {
        KeyCode key = 0;
        unsigned mods = 0;  // the shifts sent with it
        KeySym sym = NoSymbol;
    };

    KeySym reads_now(const Reading& r) {
        XkbStateRec st{};
        XkbGetState(conn_.get(), XkbUseCoreKbd, &st);
        XkbDescPtr xkb = keymap();
        return xkb ? reads_as(xkb, r.key, st.locked_mods | r.mods, st.group) : NoSymbol;
    }

    // What the server told of since the last check of a held step.
    struct Seen {
        bool state = false;   // a keyboard state change not of the step's own keys
        bool map = false;     // the keyboard's map or group changed
        bool button = false;  // a button went down that the step did not press
        bool grab = false;    // another client took the keyboard
    };

    Connection conn_;
    std::set<KeyCode> held_keys_;
    std::map<Key, KeyCode> pressed_;  // the key each held Key went down on
    std::set<unsigned> held_buttons_;
    std::set<KeyCode> own_keys_;       // the keys of the step under way
    std::set<unsigned> own_buttons_;   // the button of the click under way
    HeldStepHook hook_;
    std::optional<InputTarget> target_;
    bool lost_ = false;  // the target went: nothing brings it back
    Window net_ = 0;     // see spread_net_under
    int xkb_event_ = 0;  // the keyboard extension's event code
    int xi_opcode_ = 0;  // the input extension's
    int pointer_ = 2;    // the master pointer
    uint64_t map_changes_ = 0;  // changes of the keyboard's map heard of
    XkbDescPtr keymap_ = nullptr;
    uint64_t keymap_at_ = 0;  // the map_changes_ it was fetched at
    unsigned num_lock_ = 0, level3_ = 0, level5_ = 0;  // their real modifiers in keymap_
    std::optional<Keyboard> expected_;  // see press_chosen
    std::optional<Reading> reading_;    // likewise
    Seen seen_;
    bool keyboard_grabbed_ = false;  // told by the table's focus events
    bool keyboard_probed_ = false;   // see keyboard_grab_probe
    bool own_focus_events_ = false;  // those of our own probe are taken in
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
    // Its pointer state has every button; the core state stops at button 5.
    int xi_opcode = 0, xi_event = 0, xi_error = 0, xi_major = 2, xi_minor = 2;
    if (!XQueryExtension(c->get(), "XInputExtension", &xi_opcode, &xi_event, &xi_error) ||
        XIQueryVersion(c->get(), &xi_major, &xi_minor) != Success)
        return Result<std::unique_ptr<InputSimulator>>::failure("The display has no XInput 2 extension");
    return std::unique_ptr<InputSimulator>(
        std::make_unique<X11Input>(std::move(*c), xkb_event, xi_opcode, std::move(hook)));
}

}  // namespace vm::platform::x11

namespace vm::platform {

void put_back_lent_keys() {
    x11::LentKeys& lent = x11::lent_keys();
    std::lock_guard lock(lent.m);
    if (lent.keys.empty()) return;
    auto c = x11::Connection::open();
    if (!c) return;
    Display* dpy = c->get();
    XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return;
    for (const auto& [kc, l] : lent.keys) {
        // A key code that carries anything else is another map's now.
        if (!x11::carries(xkb, kc, l.sym)) continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(dpy, kc, 2, none, 1);
    }
    lent.keys.clear();
    XkbFreeKeyboard(xkb, 0, True);
    XSync(dpy, False);
}

}  // namespace vm::platform
