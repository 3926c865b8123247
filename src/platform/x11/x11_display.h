#pragma once

#include "util/result.h"

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace vm::platform::x11 {

// One display connection, closed with its owner. Xlib's error handler is
// process-wide: it records the error of the calling thread, which
// ErrorTrap reads back after a round trip.
class Connection {
public:
    static Result<Connection> open();
    Connection(Connection&& o) noexcept : dpy_(o.dpy_) { o.dpy_ = nullptr; }
    Connection& operator=(Connection&&) = delete;
    ~Connection();
    Display* get() const { return dpy_; }
    Window root() const { return DefaultRootWindow(dpy_); }

private:
    explicit Connection(Display* d) : dpy_(d) {}
    Display* dpy_;
};

class ErrorTrap {
public:
    explicit ErrorTrap(Display* dpy);
    // Waits for the server to handle every request so far; the text of the
    // first error since the trap was set, or nothing.
    std::optional<std::string> check();

private:
    Display* dpy_;
};

// The server held for this connection alone from here to the end of the
// scope, and let go then.
class ServerHold {
public:
    explicit ServerHold(Display* dpy) : dpy_(dpy) { XGrabServer(dpy_); }
    ~ServerHold() {
        XUngrabServer(dpy_);
        XFlush(dpy_);
    }
    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;

private:
    Display* dpy_;
};

Atom atom(Display* dpy, const char* name);

// The XTest slaves of this client's master pair: every XTest event of the
// client goes through them. -1 for one the server lacks.
struct XTestDevices {
    int pointer = -1;
    int keyboard = -1;
};
XTestDevices xtest_devices(Display* dpy);

// A property's items (format 32 as unsigned long, 8 as bytes); nothing when
// absent or of another type.
std::optional<std::vector<unsigned long>> get_cardinals(Display* dpy, Window w, Atom property, Atom type);
std::optional<std::string> get_text_property(Display* dpy, Window w, Atom property, Atom type);

// Whether a window manager runs now: the root's _NET_SUPPORTING_WM_CHECK
// names a window that exists and names itself the same way. A manager that
// was killed leaves its root properties behind (a client list, the
// supported hints), and nobody keeps them true: they count only while this
// holds. Two round trips.
bool window_manager_running(Display* dpy);
// The running window manager's name as it writes it on that window
// (_NET_WM_NAME; empty when it writes none); nothing when none runs.
std::optional<std::string> window_manager_name(Display* dpy);

// The support of the running window manager for a hint of the _NET_ family;
// false when none runs, whatever a gone one left on the root.
bool wm_supports(Display* dpy, Atom hint);

bool is_iconic(Display* dpy, Window w);

// The generation of each window id: a number that changes whenever the
// server reports a window created under the id. One process-wide connection
// hears every creation among the root's children (where every client makes
// its top-level windows, a window manager's or not) from its first use on; a
// window first seen after that gets a number of its own. Read after the
// windows were looked up, so a creation before the look-up is counted.
// Must not be called while this thread's connection grabs the server.
// Heard only while a GenerationWatch lives.
std::vector<uint64_t> window_generations(const std::vector<Window>& windows);

// Keeps the generations' connection listening. With no holder (no window
// list: neither window monitoring nor a table) the server sends it nothing,
// since unread events would pile up in the server for the program's life. A
// window made anew under an id while nothing listened keeps the id's
// number; no table was there to be misled by it.
class GenerationWatch {
public:
    GenerationWatch();
    ~GenerationWatch();
    GenerationWatch(const GenerationWatch&) = delete;
    GenerationWatch& operator=(const GenerationWatch&) = delete;
};

// The child of the root that holds the window (the window itself for a
// top-level window without a manager's frame); 0 when it is gone.
Window top_level_of(Display* dpy, Window w);

}  // namespace vm::platform::x11
