#include "platform/x11/x11_platform.h"
#include "util/utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

class X11Input final : public InputSimulator {
public:
    X11Input(Connection c, HeldStepHook hook) : conn_(std::move(c)), hook_(std::move(hook)) {}

    ~X11Input() override {
        Display* dpy = conn_.get();
        for (auto kc : held_keys_) XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
        for (auto b : held_buttons_) XTestFakeButtonEvent(dpy, b, False, CurrentTime);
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
        return aimed(Needs::window, [&] { XTestFakeMotionEvent(conn_.get(), DefaultScreen(conn_.get()), to.x, to.y, CurrentTime); });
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
        auto kc = XKeysymToKeycode(conn_.get(), key_sym(key));
        if (kc == 0) return Result<void>::failure("No key code for the key");
        return aimed(Needs::focus, [&] {
            XTestFakeKeyEvent(conn_.get(), kc, True, CurrentTime);
            held_keys_.insert(kc);
        });
    }

    Result<void> key_up(Key key) override {
        auto kc = XKeysymToKeycode(conn_.get(), key_sym(key));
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
        KeyCode kc = XKeysymToKeycode(dpy, sym);
        bool shift = false;
        bool remapped = false;
        if (kc != 0) {
            shift = XkbKeycodeToKeysym(dpy, kc, 0, 0) != sym && XkbKeycodeToKeysym(dpy, kc, 0, 1) == sym;
        } else {
            // A character that no key carries: lend it a key with nothing on
            // it, before the server is held, so clients can read the new map.
            kc = spare_keycode();
            if (kc == 0) return Result<void>::failure("No free key code for the character");
            KeySym syms[2] = {sym, sym};
            XChangeKeyboardMapping(dpy, kc, 2, syms, 1);
            XSync(dpy, False);
            remapped = true;
        }
        KeyCode shift_kc = XKeysymToKeycode(dpy, XK_Shift_L);
        auto r = aimed(Needs::focus, [&] {
            if (shift) {
                XTestFakeKeyEvent(dpy, shift_kc, True, CurrentTime);
                held_keys_.insert(shift_kc);
            }
            XTestFakeKeyEvent(dpy, kc, True, CurrentTime);
            XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
            if (shift) {
                XTestFakeKeyEvent(dpy, shift_kc, False, CurrentTime);
                held_keys_.erase(shift_kc);
            }
        });
        if (remapped) {
            // Clients look the borrowed key up when they read the event,
            // which may be after the round trip: give them a moment.
            if (r) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(dpy, kc, 2, none, 1);
            XSync(dpy, False);
        }
        return r;
    }

    // What an aimed event needs of its target beyond being the same window:
    // a move nothing more; a click the window under the pointer, on the
    // target's point; a key that and the keyboard focus as well.
    enum class Needs { window, pointer, focus };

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
    std::set<unsigned> held_buttons_;
    HeldStepHook hook_;
    std::optional<InputTarget> target_;
    bool lost_ = false;  // the target went: nothing brings it back
    Window net_ = 0;     // see spread_net_under
};

}  // namespace

Result<std::unique_ptr<InputSimulator>> make_input_simulator() { return make_input_simulator(HeldStepHook{}); }

Result<std::unique_ptr<InputSimulator>> make_input_simulator(HeldStepHook hook) {
    auto c = Connection::open();
    if (!c) return Result<std::unique_ptr<InputSimulator>>::failure(c.error());
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c->get(), &ev, &err, &major, &minor))
        return Result<std::unique_ptr<InputSimulator>>::failure("The display has no XTEST extension");
    return std::unique_ptr<InputSimulator>(std::make_unique<X11Input>(std::move(*c), std::move(hook)));
}

}  // namespace vm::platform::x11
