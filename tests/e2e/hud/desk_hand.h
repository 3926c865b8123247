// Another client's hand on the user's desk: its own connection, its moves,
// buttons and keys through XTest, its grabs its own (held while its
// connection is). Include it after the test headers: Xlib's macros (None,
// Bool) clash with theirs.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace hud {

class DeskHand {
public:
    explicit DeskHand(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) throw std::runtime_error("no display " + display);
    }
    ~DeskHand() { XCloseDisplay(d_); }
    DeskHand(const DeskHand&) = delete;
    DeskHand& operator=(const DeskHand&) = delete;
    Display* get() const { return d_; }

    // Sent, not waited for, so a drift's steps keep their pace.
    void move_to(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XFlush(d_);
    }
    // Ten small steps over about 20 ms, from where the pointer is.
    void drift(int dx, int dy) {
        const auto [x0, y0] = where();
        for (int i = 1; i <= 10; ++i) {
            move_to(x0 + dx * i / 10, y0 + dy * i / 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // A button or a key down or up, done once this returns (so a window
    // asked afterwards has heard of it).
    void button(bool down, unsigned button = 1) {
        XTestFakeButtonEvent(d_, button, down, CurrentTime);
        XSync(d_, False);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down, CurrentTime);
        XSync(d_, False);
    }
    void focus(Window w) {
        XSetInputFocus(d_, w, RevertToParent, CurrentTime);
        XSync(d_, False);
    }
    std::pair<int, int> where() {
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }
    // True once the grab holds.
    bool grab_keyboard(bool on) {
        if (!on) {
            XUngrabKeyboard(d_, CurrentTime);
            XSync(d_, False);
            return true;
        }
        return XGrabKeyboard(d_, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
               GrabSuccess;
    }
    bool grab_pointer(bool on) {
        if (!on) {
            XUngrabPointer(d_, CurrentTime);
            XSync(d_, False);
            return true;
        }
        return XGrabPointer(d_, DefaultRootWindow(d_), False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                            GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    }

private:
    Display* d_;
};

}  // namespace hud
