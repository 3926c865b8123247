#include "platform/x11/desk_x11.h"
#include "platform/x11/key_choice_x11.h"
#include "platform/x11/x11_platform.h"
#include "util/utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace vm::platform::x11 {
namespace {

KeySym key_sym(Key k) {
    switch (k) {
        case Key::Control: return XK_Control_L;
        case Key::Shift: return XK_Shift_L;
        case Key::Alt: return XK_Alt_L;
        case Key::A: return XK_a;
        case Key::Home: return XK_Home;
        case Key::End: return XK_End;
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

// How often a key is chosen again before the bet gives up on a keyboard
// whose layout keeps changing.
constexpr int kChoices = 3;

// How long keys written again are given to reach the clients before the
// first character: the time clients take for a change of the map.
constexpr std::chrono::milliseconds kLentKeysReach{30};

class X11Input final : public InputSimulator {
public:
    X11Input(Connection c, int xkb_event, int xi_opcode, int xi_major, int xi_minor, HeldStepHook hook)
        : conn_(std::move(c)),
          hook_(std::move(hook)),
          desk_(conn_.get(), conn_.root(), xkb_event, xi_opcode, xi_major, xi_minor),
          keys_(conn_.get(), desk_.xtest_keyboard(), [this] { return keyboard(); }) {}

    ~X11Input() override {
        Display* dpy = conn_.get();
        desk_.let_go();
        if (net_) XDestroyWindow(dpy, net_);
        XSync(dpy, False);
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
        desk_.own_buttons = {b};
        auto r = aimed(Needs::pointer, [&] {
            XTestFakeButtonEvent(conn_.get(), b, True, CurrentTime);
            desk_.held_buttons.insert(b);
            if (hook_) hook_(HeldStep::between_press_and_release, conn_.get());
            XTestFakeButtonEvent(conn_.get(), b, False, CurrentTime);
            desk_.held_buttons.erase(b);
        }, true);
        desk_.own_buttons.clear();
        // Keys sent while the click is still held back would reach the
        // window before the click gives its box the focus.
        if (r && !wait_click_delivered()) return Result<void>::failure(std::string(kInputGrabbed));
        if (r && target_) desk_.arm();
        return r;
    }

    Result<void> key_down(Key key) override {
        if (key == Key::Home)
            if (auto told = tell_table_of_the_map(); !told) return told;
        auto down = [&](const Chosen& c) {
            XTestFakeKeyEvent(conn_.get(), c.key, True, CurrentTime);
            desk_.held_keys.insert(c.key);
            pressed_[key] = c.key;
        };
        if (key == Key::A) return press_chosen([&] { return keys_.choose_select_key(); }, down);
        if (key == Key::Home || key == Key::End || key == Key::Shift)
            return press_chosen([&] { return keys_.choose_plain_key(key_sym(key)); }, down);
        auto kc = XKeysymToKeycode(conn_.get(), key_sym(key));
        if (kc == 0) return Result<void>::failure("No key code for the key");
        desk_.own_keys = {kc};
        auto r = aimed(Needs::focus, [&] { down(Chosen{kc, false, false, Keyboard{}}); });
        desk_.own_keys.clear();
        keys_sent_ = keys_sent_ || r;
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
        desk_.held_keys.erase(kc);
        return done(trap);
    }

    Result<void> key_click(Key key) override {
        if (auto r = key_down(key); !r) return r;
        return key_up(key);
    }

    Result<void> type_text(std::string_view text) override {
        auto cps = utf8_code_points(text);
        if (!cps) return Result<void>::failure("The text is not valid UTF-8");
        if (text_to_come_) {
            // By now the table has read the select-all's keys: every lent
            // key the text types is written again, whichever bet lent it or
            // whichever client first had it lent, so a table that had read
            // no key before hears of it.
            auto again = keys_.lent_keys_of(*text_to_come_);
            text_to_come_.reset();
            if (!again) return Result<void>::failure(again.error());
            if (!again->empty()) {
                auto written = write_lent_keys_again(conn_.get(), keys_.device(), *again);
                keys_.map_written();
                if (!written) return written;
                std::this_thread::sleep_for(kLentKeysReach);
            }
        }
        for (uint32_t cp : *cps)
            if (auto r = type_char(char_sym(cp)); !r) return r;
        return Ok{};
    }

    Result<void> lend_keys_for(std::string_view text) override {
        if (input_stopped()) return Result<void>::failure(std::string(kInputStopped));
        auto cps = utf8_code_points(text);
        if (!cps) return Result<void>::failure("The text is not valid UTF-8");
        std::vector<KeySym> syms;
        for (uint32_t cp : *cps) syms.push_back(char_sym(cp));
        if (auto lent = keys_.lend_for(syms); !lent) return lent;
        text_to_come_ = std::move(syms);
        return Ok{};
    }

    std::optional<std::string> let_go() override {
        pressed_.clear();
        return desk_.let_go_of_everything();
    }

    bool has_key(Key key) override {
        if (key == Key::A) return keys_.has_select_key();
        if (key == Key::Home || key == Key::End || key == Key::Shift) return keys_.has_plain_key(key_sym(key));
        return XKeysymToKeycode(conn_.get(), key_sym(key)) != 0;
    }

    bool wait_until_released(std::chrono::milliseconds limit) override {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (input_stopped()) return false;
            Display* dpy = conn_.get();
            // Held, so that no grab begins between a probe and the reading
            // of the focus events it sent.
            XGrabServer(dpy);
            XSync(dpy, False);
            desk_.drain_events(target_ ? target_->window_id : 0);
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
        keys_sent_ = false;
        desk_.disarm();
        desk_.watch(target ? Window(target->window_id) : 0);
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
        desk_.drain_events();
        if (target && target->generation != 0 &&
            window_generations({static_cast<Window>(target->window_id)})[0] != target->generation)
            lost_ = true;
    }

private:
    // A program under Wine reads keys through Windows' virtual keys, taken
    // from the map it last heard of: a map changed before its first key it
    // never hears of (a table started under one layout, then the layout
    // switched to Neo, whose keypad types digits without Num Lock), and
    // Home and End reach it as the old map's keypad 7 and 1, which the new
    // map types as "7" and, with Shift, "♦". By the select-all's Control+a
    // it has read a key: a change of the map told then reaches it before
    // Home. Told before the first bet into each table, and again where the
    // map (its lent keys aside) is not the one the table was last told of.
    Result<void> tell_table_of_the_map() {
        // Before the bet's first key nothing would hear of it.
        if (!target_ || !keys_sent_ || input_stopped()) return Ok{};
        XkbDescPtr xkb = keys_.keymap(desk_.map_changes());
        if (!xkb) return Ok{};
        const uint64_t print = map_print(xkb);
        // A table is its window and its client: a client's window ids are
        // another's once it has ended.
        Display* dpy = conn_.get();
        const Window top = top_level_of(dpy, target_->window_id);
        uint64_t pid = 0;
        for (const Window w : {Window(target_->window_id), top})
            if (auto p = w ? get_cardinals(dpy, w, atom(dpy, "_NET_WM_PID"), XA_CARDINAL) : std::nullopt;
                p && !p->empty() && !pid)
                pid = (*p)[0];
        static std::mutex m;
        static std::map<std::tuple<uint64_t, uint64_t, uint64_t>, uint64_t> told;  // table: the map it was told of
        std::lock_guard lock(m);
        const std::tuple<uint64_t, uint64_t, uint64_t> table{target_->window_id, target_->generation, pid};
        if (auto it = told.find(table); it != told.end() && it->second == print) return Ok{};
        // It hears of changes once it has taken in a key: a change told
        // before it took in Control+a went by it (6 of 6 bets into a fresh
        // table, against none 30 ms later).
        std::this_thread::sleep_for(kLentKeysReach);
        auto r = tell_of_the_map(conn_.get(), keys_.device());
        keys_.map_written();
        if (!r) return r;
        told[table] = print;
        std::this_thread::sleep_for(kLentKeysReach);
        return Ok{};
    }

    // What a client reads off the map, this run's lent keys aside: their
    // lending and their writes after the select-all tell the clients anew
    // anyway.
    static uint64_t map_print(XkbDescPtr xkb) {
        LentKeys& lent = lent_keys();
        std::lock_guard lock(lent.m);
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            // A lent key counts as the spare code it was.
            if (lent.keys().count(KeyCode(kc)) || XkbKeyNumGroups(xkb, kc) == 0) {
                mix(uint64_t(kc) << 32);
                continue;
            }
            mix(uint64_t(kc) << 32 | xkb->map->key_sym_map[kc].group_info);
            for (int i = 0; i < XkbKeyNumSyms(xkb, kc); ++i) mix(XkbKeySymsPtr(xkb, kc)[i]);
            for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g) mix(xkb->map->key_sym_map[kc].kt_index[g]);
        }
        return h;
    }

    // A window manager that takes clicks to focus a window freezes the
    // pointer, looks at the click and only then lets it through; keys are
    // not held back meanwhile and would overtake it. The pointer can be
    // grabbed again once the click has been let through. One busy with
    // something else looks late: openbox grabs its key bindings again after
    // every change of the keyboard's map, one per lent key, and held a
    // bet's click 250-400 ms after three. Waited for as long as a held key
    // is; false when it still is not let through then.
    bool wait_click_delivered() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (desk_.pointer_grabbed()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    Result<void> done(ErrorTrap& trap) {
        if (auto e = trap.check()) return Result<void>::failure(*e);
        return Ok{};
    }

    Result<void> type_char(KeySym sym) {
        Display* dpy = conn_.get();
        const KeyCode shift_kc = XKeysymToKeycode(dpy, XK_Shift_L);
        std::optional<Chosen> sent;
        auto r = press_chosen([&] { return keys_.choose_key(sym); }, [&](const Chosen& c) {
            if (c.shift) {
                XTestFakeKeyEvent(dpy, shift_kc, True, CurrentTime);
                desk_.held_keys.insert(shift_kc);
            }
            XTestFakeKeyEvent(dpy, c.key, True, CurrentTime);
            XTestFakeKeyEvent(dpy, c.key, False, CurrentTime);
            sent = c;
            if (c.shift) {
                XTestFakeKeyEvent(dpy, shift_kc, False, CurrentTime);
                desk_.held_keys.erase(shift_kc);
            }
        });
        // Outside the server's hold: the lent keys' lock is also held across
        // requests to the server.
        if (sent) keys_.typed(*sent);
        return r;
    }

    // Sends a key chosen before the server is held, in one held step that
    // first checks the keyboard is still as it was chosen under (a layout
    // switched or Caps Lock pressed meanwhile reads the key as another
    // character): else it is chosen again. A lock the key choice reads
    // through stops it where it changes what the key reads as.
    template <class Choose, class Send>
    Result<void> press_chosen(Choose choose, Send send) {
        Display* dpy = conn_.get();
        for (int tries = 1;; ++tries) {
            Result<Chosen> chosen = choose();
            if (!chosen) return Result<void>::failure(chosen.error());
            expected_ = chosen->under;
            const unsigned mods = chosen->shift ? ShiftMask : 0;
            if (keys_.other_locks_change(*chosen, mods)) return Result<void>::failure(std::string(kModifierLocked));
            XkbDescPtr xkb = keys_.keymap(desk_.map_changes());
            reading_ = Reading{chosen->key, mods,
                               xkb ? reads_as(xkb, chosen->key, chosen->under.locks | mods, chosen->under.group)
                                   : NoSymbol};
            desk_.own_keys = {chosen->key};
            if (chosen->shift) desk_.own_keys.insert(XKeysymToKeycode(dpy, XK_Shift_L));
            auto r = aimed(Needs::focus, [&] { send(*chosen); });
            keys_sent_ = keys_sent_ || r;
            expected_.reset();
            reading_.reset();
            desk_.own_keys.clear();
            if (r || r.error() != kKeyboardChanged || tries == kChoices) return r;
        }
    }

    // The keyboard now, every change the server made so far heard of.
    Keyboard keyboard() {
        Display* dpy = conn_.get();
        XSync(dpy, False);
        if (desk_.drain_events(target_ ? target_->window_id : 0)) lost_ = true;
        XkbStateRec st{};
        XkbGetState(dpy, XkbUseCoreKbd, &st);
        return {st.group, st.locked_mods, desk_.map_changes()};
    }

    // The desk's hold, with the locks that stop a bet wherever they are.
    std::optional<std::string_view> hold(bool probe_pointer) {
        (void)keys_.keymap(desk_.map_changes());
        return desk_.hold(probe_pointer, keys_.stopping_locks());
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
        // The program is ending: the bet presses nothing more, and lets go
        // of what it holds as the simulator goes.
        if (input_stopped()) return Result<void>::failure(std::string(kInputStopped));
        Display* dpy = conn_.get();
        if (!target_) {
            if (expected_ && keyboard() != *expected_) return Result<void>::failure(std::string(kKeyboardChanged));
            ErrorTrap trap(dpy);
            send();
            return done(trap);
        }
        const ServerHold held(dpy);
        if (hook_) hook_(HeldStep::before_checks, dpy);
        if (auto refused = refusal(needs)) return Result<void>::failure(std::string(*refused));
        if (hook_) hook_(HeldStep::before_events, dpy);
        ErrorTrap trap(dpy);
        send();
        if (hook_) hook_(HeldStep::after_events, dpy);
        auto sent = done(trap);
        // Caught by the net, or the window went as they were sent: they
        // did not all reach it.
        if (desk_.drain_events(target_->window_id)) {
            lost_ = true;
            return Result<void>::failure(std::string(kTargetLost));
        }
        if (sent && needs >= Needs::pointer) {
            const bool key = needs == Needs::focus;
            if (desk_.seen.grab) return Result<void>::failure(std::string(key ? kGrabbedAtSend : kInputGrabbed));
            if (desk_.seen.button || desk_.seen.state) return Result<void>::failure(std::string(key ? kHeldAtSend : kInputHeld));
            // A map told of anew (another keyboard's keys coming in tell so
            // too) counts where the key now reads as another character.
            if (desk_.seen.map && key && reading_ && reads_now(*reading_) != reading_->sym)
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
        if (desk_.drain_events(w)) lost_ = true;
        if (lost_) return kTargetLost;
        ErrorTrap trap(dpy);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, w, &attrs) || trap.check()) {
            lost_ = true;
            return kTargetLost;
        }
        if (needs == Needs::window) return desk_.pressed() ? std::optional(kInputPressed) : std::nullopt;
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
        if (desk_.drain_events(w)) lost_ = true;
        if (lost_) return kTargetLost;
        desk_.seen = {};
        // Still down, it is told as held; pressed and let go since the
        // click, as pressed.
        if (auto held = hold(needs == Needs::hands_off || needs == Needs::pointer)) return held;
        if (desk_.pressed()) return kInputPressed;
        if (hook_) hook_(HeldStep::after_hold_reads, dpy);
        if (expected_) {
            const bool same = keyboard() == *expected_;
            if (lost_) return kTargetLost;
            if (!same) return kKeyboardChanged;
        }
        // The reads themselves take in events (the grab probe's, the
        // keyboard's sync): what they tell came before the send.
        if (desk_.seen.grab) return kInputGrabbed;
        if (desk_.seen.button || desk_.seen.state) return kInputHeld;
        if (desk_.seen.map && expected_) return kKeyboardChanged;
        // Asked while the step looked: its events are not sent either.
        if (input_stopped()) return kInputStopped;
        return std::nullopt;
    }

    // A table whose client ends takes its focus and its place under the
    // pointer with it, whenever between two requests the server hears of
    // the end: a refusal for either is looked at again, so a table that
    // went is told as gone.
    std::string_view gone_or(std::string_view why) {
        Display* dpy = conn_.get();
        XSync(dpy, False);
        if (desk_.drain_events(target_->window_id)) lost_ = true;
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
            desk_.set_net(net_);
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

    // How the key of a step was read when it was chosen.
    struct Reading {
        KeyCode key = 0;
        unsigned mods = 0;  // the shifts sent with it
        KeySym sym = NoSymbol;
    };

    KeySym reads_now(const Reading& r) {
        XkbStateRec st{};
        XkbGetState(conn_.get(), XkbUseCoreKbd, &st);
        XkbDescPtr xkb = keys_.keymap(desk_.map_changes());
        return xkb ? reads_as(xkb, r.key, st.locked_mods | r.mods, st.group) : NoSymbol;
    }

    Connection conn_;
    std::map<Key, KeyCode> pressed_;  // the key each held Key went down on
    HeldStepHook hook_;
    Desk desk_;
    KeyChoice keys_;
    std::optional<InputTarget> target_;
    std::optional<std::vector<KeySym>> text_to_come_;  // lent for, its keys to be written again before it
    bool lost_ = false;  // the target went: nothing brings it back
    bool keys_sent_ = false;  // a key went to the target since it was aimed at
    Window net_ = 0;     // see spread_net_under
    std::optional<Keyboard> expected_;  // see press_chosen
    std::optional<Reading> reading_;    // likewise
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
    // Asked for 2.2, it answers the version both speak: touches from 2.2.
    int xi_opcode = 0, xi_event = 0, xi_error = 0, xi_major = 2, xi_minor = 2;
    if (!XQueryExtension(c->get(), "XInputExtension", &xi_opcode, &xi_event, &xi_error) ||
        XIQueryVersion(c->get(), &xi_major, &xi_minor) != Success)
        return Result<std::unique_ptr<InputSimulator>>::failure("The display has no XInput 2 extension");
    return std::unique_ptr<InputSimulator>(
        std::make_unique<X11Input>(std::move(*c), xkb_event, xi_opcode, xi_major, xi_minor, std::move(hook)));
}

}  // namespace vm::platform::x11
