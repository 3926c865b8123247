// A stand-in for a poker client's table window, for tests: a top-level
// window that draws what it is told on standard input (positions as
// fractions of its size) and holds a one-line bet box pre-filled "999".
// It reports on standard output what reaches it.
//
// Arguments: --title T --width W --height H [--x X --y Y] [--pid-property N]
//   --pid-property N   advertises N as the window's process (_NET_WM_PID), so
//                      two fakes can stand for two tables of one client
//   --map-first 1      maps the window before the first drawing (which loads
//                      the fonts), so it shows up as soon as it exists, and
//                      says "mapped window=<id>" then
//   --report-pointer 1 also reports "motion x=<x> y=<y>" for every pointer
//                      motion it gets and "release x=<x> y=<y> button=<b>"
// Commands, one a line; each is answered "ok <command>" once drawn:
//   text FX FY SIZE WORDS...   white text, top-left corner at (FX*W, FY*H)
//   plate KIND FX FY FW FH SIZE NAME|STACK
//                              a player's plate as the client draws it
//                              (plate_look.h): KIND bright, dimmed,
//                              dimmed-dark, all-in (whose stack line is a
//                              red "All-In"), or the see-through dimmed
//                              plates see-through-band, see-through-step,
//                              see-through (band and step) and
//                              see-through-low; the name at SIZE pixels on the
//                              upper half's gradient, the stack on the lower
//                              half's stripes; or a real screen's dimmed plate
//                              as the name area over it shows it, dark-stack,
//                              dark-stack-band, dark-stack-step,
//                              dark-stack-see-through, lightest-top,
//                              lightest-top-band, lightest-foot,
//                              lightest-foot-band, or with the lighter part's
//                              sloping edge, sloping-edge-right,
//                              sloping-edge-right-band, sloping-edge-left,
//                              sloping-edge-left-band (the name from x = 4 or 5)
//   unplate FX FY              removes the plate at that corner
//   box FX FY FW FH            where the bet box is (its top-left corner)
//   background RRGGBB          the flat background colour
//   clear                      removes every text and plate
//   reset                      the bet box back to "999", unfocused, its
//                              caret put at the end by a click
//   caret N                    a click in the bet box puts its caret N bytes
//                              into the text (-1: at its end)
//   dump PATH                  writes what it drew as a binary PPM file
//   state                      "state text=<box text> focused=<0|1> window_focus=<0|1>"
//   maximise, minimise         asks the window manager for that state
//   restore                    maps the window again (back from minimised)
//   move X Y                   moves the window to (X, Y) on the screen
//   resize W H                 gives the window that size
//   retitle WORDS...           the window's new title
//   respawn WORDS...           ends its display connection, window and all,
//                              and starts over at once as a new client (same
//                              process, place, size and advertised process)
//                              whose window has this title: X hands the new
//                              client the id of the old window when nothing
//                              else connected in between; a new "ready" line
//                              tells which id it got
//   quit
// Reports: "ready window=<id> pid=<pid> width=<w> height=<h>", "size
// width=<w> height=<h>" after a resize, "focus in",
// "focus out" (a keyboard grab's with " mode=grab", " mode=ungrab" or
// " mode=while-grabbed", the first two leaving the focus as it was), "click x=<x> y=<y> button=<b> box=<0|1>", "key <key symbol>
// box=<0|1>" for every key pressed in the window, "select all" (Control+a,
// or Home or End with Shift making the selection the whole text),
// "text <box text>" after every change of the box, "typed <character>
// t=<us>" for every character typed into it, and "drawn t=<us>" once a
// redraw has reached the X server. Times are CLOCK_MONOTONIC in
// microseconds (std::chrono::steady_clock of a test on the same machine).

#include "plate_look.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Label {
    double fx, fy;
    int size;
    std::string text;
};

struct Plate {
    plate::Kind kind;
    double fx, fy, fw, fh;
    int size;
    std::string name, stack;
};

struct Table {
    Display* dpy = nullptr;
    int screen = 0;
    Window win = 0;
    Pixmap back = 0;
    GC gc = nullptr;
    XftDraw* draw = nullptr;
    Visual* visual = nullptr;
    Colormap cmap = 0;
    int width = 1000, height = 700;
    unsigned long background = 0x1f5130;
    std::vector<Label> labels;
    std::vector<Plate> plates;
    double box_fx = 0.44, box_fy = 0.88, box_fw = 0.12, box_fh = 0.04;
    std::string box_text = "999";
    bool box_focused = false;
    // A one-line box: the caret and the selection's other end (the same
    // place when nothing is selected), as byte offsets into box_text.
    std::size_t caret = 3, anchor = 3;
    long click_caret = -1;  // where a click puts the caret; -1: the end
    bool window_focus = false;
    bool ready = false;
    long pid = 0;  // the one the window advertises
    bool report_pointer = false;
};

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::to_string(static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000);
}

void set_title(Display* dpy, Window win, const std::string& title) {
    XStoreName(dpy, win, title.c_str());
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
}

XftFont* font_of(Table& t, int size) {
    static std::vector<std::pair<int, XftFont*>> cache;
    for (auto& [s, f] : cache)
        if (s == size) return f;
    XftFont* f = XftFontOpen(t.dpy, t.screen, XFT_FILE, XftTypeString, kFontFile, XFT_PIXEL_SIZE, XftTypeDouble,
                             double(size), XFT_ANTIALIAS, XftTypeBool, True, nullptr);
    if (!f) {
        std::fprintf(stderr, "fake_table: cannot open %s\n", kFontFile);
        std::exit(2);
    }
    cache.emplace_back(size, f);
    return f;
}

XftColor color_of(Table& t, unsigned long rgb) {
    XRenderColor rc{static_cast<unsigned short>(((rgb >> 16) & 0xff) * 257),
                    static_cast<unsigned short>(((rgb >> 8) & 0xff) * 257),
                    static_cast<unsigned short>((rgb & 0xff) * 257), 0xffff};
    XftColor c{};
    XftColorAllocValue(t.dpy, t.visual, t.cmap, &rc, &c);
    return c;
}

void box_rect(const Table& t, int& x, int& y, int& w, int& h) {
    x = int(t.box_fx * t.width);
    y = int(t.box_fy * t.height);
    w = int(t.box_fw * t.width);
    h = int(t.box_fh * t.height);
}

void draw_plate(Table& t, const Plate& p) {
    const int x = int(p.fx * t.width), y = int(p.fy * t.height);
    const int w = int(p.fw * t.width), h = int(p.fh * t.height);
    const plate::Look look = plate::look(p.kind);
    const int name_rows = h / 2;
    XftFont* f = font_of(t, p.size);
    auto extents = [&](std::string_view text) {
        XGlyphInfo g{};
        XftTextExtentsUtf8(t.dpy, f, reinterpret_cast<const FcChar8*>(text.data()), int(text.size()), &g);
        return g;
    };
    // The backdrop of a see-through plate, the same for a name every time.
    const XGlyphInfo name_ink = extents(p.name);
    const int name_left = look.area != plate::Area::none ? plate::area_text_left(look, w, name_ink.width, true)
                                                         : (w - name_ink.width) / 2;
    int thin_right = -1;
    if (const size_t i = plate::thin_letter(p.name); i != std::string::npos)
        thin_right = name_left + extents(std::string_view(p.name).substr(0, i + 1)).width;
    unsigned seed = 0;
    for (unsigned char c : p.name) seed = seed * 31 + c;
    const plate::Backdrop back = plate::backdrop(look, seed, w, thin_right);
    // A real screen's plate as its name area shows it: the plate fills the
    // area, the name's capitals from row kAreaNameTop, the stack's from
    // kAreaStackTop.
    const bool area = look.area != plate::Area::none;
    const plate::AreaBackdrop area_back = plate::area_backdrop(look, seed, w, thin_right, name_left + name_ink.width);
    auto ground = [&](int col, int row) {
        return area ? plate::area_ground_rgb(look, area_back, col, row)
                    : plate::ground_rgb(look, back, col, row, name_rows);
    };
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w;) {
            const unsigned long rgb = ground(col, row);
            int end = col + 1;
            while (end < w && ground(end, row) == rgb) ++end;
            XSetForeground(t.dpy, t.gc, rgb);
            XFillRectangle(t.dpy, t.back, t.gc, x + col, y + row, unsigned(end - col), 1);
            col = end;
        }
    auto line = [&](const std::string& text, unsigned long rgb, int baseline, bool name) {
        const XGlyphInfo g = extents(text);
        XftColor c = color_of(t, rgb);
        const int left = area ? plate::area_text_left(look, w, g.width, name) : (w - g.width) / 2;
        XftDrawStringUtf8(t.draw, &c, f, x + left + g.x, baseline, reinterpret_cast<const FcChar8*>(text.data()),
                          int(text.size()));
        XftColorFree(t.dpy, t.visual, t.cmap, &c);
    };
    if (area) {
        const int cap = extents("H").y;
        line(p.name, area_back.name_rgb, y + plate::kAreaNameTop + cap, true);
        line(p.stack, look.stack_rgb, y + plate::area_stack_top(look) + cap, false);
        return;
    }
    auto centred = [&](int top, int rows) { return top + (rows + f->ascent - f->descent) / 2; };
    line(p.name, back.name_rgb, centred(y, name_rows), true);
    line(look.all_in ? "All-In" : p.stack, look.stack_rgb, centred(y + name_rows, h - name_rows), false);
}

void redraw(Table& t) {
    XSetForeground(t.dpy, t.gc, t.background);
    XFillRectangle(t.dpy, t.back, t.gc, 0, 0, t.width, t.height);
    for (const auto& p : t.plates) draw_plate(t, p);
    XftColor white = color_of(t, 0xffffff), black = color_of(t, 0x000000);
    for (auto& l : t.labels) {
        XftFont* f = font_of(t, l.size);
        XftDrawStringUtf8(t.draw, &white, f, int(l.fx * t.width), int(l.fy * t.height) + f->ascent,
                          reinterpret_cast<const FcChar8*>(l.text.data()), int(l.text.size()));
    }
    int bx, by, bw, bh;
    box_rect(t, bx, by, bw, bh);
    XSetForeground(t.dpy, t.gc, 0xffffff);
    XFillRectangle(t.dpy, t.back, t.gc, bx, by, bw, bh);
    XSetForeground(t.dpy, t.gc, t.box_focused ? 0x2060ff : 0x000000);
    XDrawRectangle(t.dpy, t.back, t.gc, bx, by, bw - 1, bh - 1);
    XftFont* f = font_of(t, std::max(8, bh - 10));
    XftDrawStringUtf8(t.draw, &black, f, bx + 4, by + (bh + f->ascent - f->descent) / 2,
                      reinterpret_cast<const FcChar8*>(t.box_text.data()), int(t.box_text.size()));
    XCopyArea(t.dpy, t.back, t.win, t.gc, 0, 0, t.width, t.height, 0, 0);
    XSync(t.dpy, False);
    say("drawn t=" + now_us());
}

void dump(Table& t, const std::string& path) {
    XImage* img = XGetImage(t.dpy, t.back, 0, 0, t.width, t.height, AllPlanes, ZPixmap);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << t.width << " " << t.height << "\n255\n";
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            char rgb[3] = {char((p >> 16) & 0xff), char((p >> 8) & 0xff), char(p & 0xff)};
            out.write(rgb, 3);
        }
    XDestroyImage(img);
}

// The character of a key symbol, as UTF-8; empty for keys that type none.
std::string utf8_of(KeySym sym) {
    uint32_t cp = 0;
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) cp = uint32_t(sym);
    // The keypad's digits and signs are their characters, as every toolkit
    // reads them.
    else if (sym == XK_KP_Space || (sym >= XK_KP_Multiply && sym <= XK_KP_9) || sym == XK_KP_Equal)
        cp = uint32_t(sym & 0x7f);
    else if ((sym & 0xff000000) == 0x01000000) cp = uint32_t(sym & 0xffffff);
    else return {};
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
    return out;
}

void set_text(Table& t, std::string text) {
    t.box_text = std::move(text);
    say("text " + t.box_text);
}

// Replaces the selection (or nothing, at the caret) with `typed`.
void put_at_caret(Table& t, const std::string& typed) {
    const std::size_t from = std::min(t.caret, t.anchor), to = std::max(t.caret, t.anchor);
    std::string s = t.box_text.substr(0, from) + typed + t.box_text.substr(to);
    t.caret = t.anchor = from + typed.size();
    set_text(t, s);
}

// The caret moved to `to`; with Shift the selection's other end stays.
void move_caret(Table& t, std::size_t to, bool extend) {
    t.caret = to;
    if (!extend) t.anchor = to;
    else if (std::min(t.caret, t.anchor) == 0 && std::max(t.caret, t.anchor) == t.box_text.size())
        say("select all");
}

void handle_event(Table& t, XEvent& ev) {
    switch (ev.type) {
        case Expose:
            if (ev.xexpose.count == 0) {
                XCopyArea(t.dpy, t.back, t.win, t.gc, 0, 0, t.width, t.height, 0, 0);
                XFlush(t.dpy);
                if (!t.ready) {
                    t.ready = true;
                    say("ready window=" + std::to_string(t.win) + " pid=" + std::to_string(t.pid) +
                        " width=" + std::to_string(t.width) + " height=" + std::to_string(t.height));
                }
            }
            break;
        case ConfigureNotify:
            if (ev.xconfigure.window == t.win &&
                (ev.xconfigure.width != t.width || ev.xconfigure.height != t.height)) {
                t.width = ev.xconfigure.width;
                t.height = ev.xconfigure.height;
                XftDrawDestroy(t.draw);
                XFreePixmap(t.dpy, t.back);
                t.back = XCreatePixmap(t.dpy, t.win, t.width, t.height, DefaultDepth(t.dpy, t.screen));
                t.draw = XftDrawCreate(t.dpy, t.back, t.visual, t.cmap);
                redraw(t);
                say("size width=" + std::to_string(t.width) + " height=" + std::to_string(t.height));
            }
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&ev.xmapping);
            break;
        // As toolkits do, the focus events of a keyboard grab's start and end
        // (modes Grab and Ungrab) leave the window's focus as it was; they
        // are reported with their mode, as is one while a grab holds.
        case FocusIn:
        case FocusOut: {
            if (ev.xfocus.detail == NotifyPointer) break;
            const bool in = ev.type == FocusIn;
            const int mode = ev.xfocus.mode;
            const char* name = mode == NotifyGrab ? " mode=grab" : mode == NotifyUngrab ? " mode=ungrab"
                               : mode == NotifyWhileGrabbed ? " mode=while-grabbed" : "";
            if (mode != NotifyGrab && mode != NotifyUngrab) t.window_focus = in;
            say(std::string(in ? "focus in" : "focus out") + name);
            break;
        }
        case ButtonPress: {
            int bx, by, bw, bh;
            box_rect(t, bx, by, bw, bh);
            int x = ev.xbutton.x, y = ev.xbutton.y;
            bool inside = x >= bx && x < bx + bw && y >= by && y < by + bh;
            t.box_focused = inside;
            t.caret = t.anchor = t.click_caret < 0 ? t.box_text.size()
                                                   : std::min(std::size_t(t.click_caret), t.box_text.size());
            say("click x=" + std::to_string(x) + " y=" + std::to_string(y) + " button=" +
                std::to_string(ev.xbutton.button) + " box=" + (inside ? "1" : "0"));
            redraw(t);
            break;
        }
        case MotionNotify:
            say("motion x=" + std::to_string(ev.xmotion.x) + " y=" + std::to_string(ev.xmotion.y));
            break;
        case ButtonRelease:
            say("release x=" + std::to_string(ev.xbutton.x) + " y=" + std::to_string(ev.xbutton.y) +
                " button=" + std::to_string(ev.xbutton.button));
            break;
        case KeyPress: {
            char buf[32] = {};
            KeySym sym = NoSymbol;
            int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
            // Every key the window gets, into its box or not.
            const char* name = XKeysymToString(sym);
            say(std::string("key ") + (name ? name : "?") + " box=" + (t.box_focused ? "1" : "0"));
            if (!t.box_focused) break;
            const bool shift = ev.xkey.state & ShiftMask;
            if ((ev.xkey.state & ControlMask) && (sym == XK_a || sym == XK_A)) {
                t.anchor = 0;
                t.caret = t.box_text.size();
                say("select all");
            } else if (sym == XK_Home) {
                move_caret(t, 0, shift);
            } else if (sym == XK_End) {
                move_caret(t, t.box_text.size(), shift);
            } else if (sym == XK_BackSpace) {
                if (t.caret == t.anchor) {
                    // The character before the caret, all its UTF-8 bytes.
                    std::size_t from = t.caret;
                    while (from > 0 && (static_cast<unsigned char>(t.box_text[--from]) & 0xc0) == 0x80) {}
                    t.anchor = from;
                }
                put_at_caret(t, "");
            } else if (!(ev.xkey.state & (ControlMask | Mod1Mask)) && n >= 0) {
                // Nothing goes in with Control or Alt down, as in the usual toolkits.
                std::string typed = utf8_of(sym);
                if (typed.empty()) break;
                say("typed " + typed + " t=" + now_us());
                put_at_caret(t, typed);
            }
            redraw(t);
            break;
        }
        default: break;
    }
}

void drain(Table& t) {
    while (XPending(t.dpy)) {
        XEvent ev;
        XNextEvent(t.dpy, &ev);
        handle_event(t, ev);
    }
}

// The client ends and a new one takes its place: the program image runs
// again with the same standard input and output, so the driver keeps
// talking to it.
void respawn(Table& t, const std::string& title) {
    const std::string self = "/proc/self/exe";
    std::vector<std::string> args = {"fake_table",
                                     "--title",
                                     title,
                                     "--width",
                                     std::to_string(t.width),
                                     "--height",
                                     std::to_string(t.height),
                                     "--pid-property",
                                     std::to_string(t.pid),
                                     "--map-first",
                                     "1"};
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(t.dpy, t.win, RootWindow(t.dpy, t.screen), 0, 0, &x, &y, &child);
    args.insert(args.end(), {"--x", std::to_string(x), "--y", std::to_string(y)});
    XCloseDisplay(t.dpy);
    say("ok respawn");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    std::fprintf(stderr, "fake_table: cannot start again\n");
    std::exit(2);
}

bool handle_command(Table& t, const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty()) return true;
    if (cmd == "quit") return false;
    if (cmd == "text") {
        Label l{};
        in >> l.fx >> l.fy >> l.size;
        std::getline(in, l.text);
        if (!l.text.empty() && l.text[0] == ' ') l.text.erase(0, 1);
        t.labels.push_back(l);
    } else if (cmd == "plate") {
        Plate p{};
        std::string kind, rest;
        in >> kind >> p.fx >> p.fy >> p.fw >> p.fh >> p.size;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        const auto bar = rest.find('|');
        if (!plate::parse_kind(kind, p.kind) || bar == std::string::npos || p.size <= 0) {
            say("error bad plate");
            return true;
        }
        p.name = rest.substr(0, bar);
        p.stack = rest.substr(bar + 1);
        // A plate drawn again at the same corner replaces the one there.
        std::erase_if(t.plates, [&](const Plate& o) { return o.fx == p.fx && o.fy == p.fy; });
        t.plates.push_back(p);
    } else if (cmd == "unplate") {
        double fx = 0, fy = 0;
        in >> fx >> fy;
        std::erase_if(t.plates, [&](const Plate& o) { return o.fx == fx && o.fy == fy; });
    } else if (cmd == "box") {
        in >> t.box_fx >> t.box_fy >> t.box_fw >> t.box_fh;
    } else if (cmd == "background") {
        std::string hex;
        in >> hex;
        t.background = std::strtoul(hex.c_str(), nullptr, 16);
    } else if (cmd == "clear") {
        t.labels.clear();
        t.plates.clear();
    } else if (cmd == "reset") {
        t.box_text = "999";
        t.box_focused = false;
        t.caret = t.anchor = t.box_text.size();
        t.click_caret = -1;
    } else if (cmd == "caret") {
        in >> t.click_caret;
    } else if (cmd == "dump") {
        std::string path;
        in >> path;
        redraw(t);
        dump(t, path);
    } else if (cmd == "maximise") {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = t.win;
        ev.xclient.message_type = XInternAtom(t.dpy, "_NET_WM_STATE", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1;  // add
        ev.xclient.data.l[1] = long(XInternAtom(t.dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        ev.xclient.data.l[2] = long(XInternAtom(t.dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        ev.xclient.data.l[3] = 1;
        XSendEvent(t.dpy, RootWindow(t.dpy, t.screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
    } else if (cmd == "move") {
        int x = 0, y = 0;
        in >> x >> y;
        XMoveWindow(t.dpy, t.win, x, y);
    } else if (cmd == "resize") {
        int w = 0, h = 0;
        in >> w >> h;
        if (w <= 0 || h <= 0) {
            say("error bad size");
            return true;
        }
        XResizeWindow(t.dpy, t.win, unsigned(w), unsigned(h));
    } else if (cmd == "retitle") {
        std::string title;
        std::getline(in, title);
        if (!title.empty() && title[0] == ' ') title.erase(0, 1);
        set_title(t.dpy, t.win, title);
    } else if (cmd == "respawn") {
        std::string title;
        std::getline(in, title);
        if (!title.empty() && title[0] == ' ') title.erase(0, 1);
        respawn(t, title);
    } else if (cmd == "restore") {
        XMapRaised(t.dpy, t.win);
    } else if (cmd == "minimise") {
        XIconifyWindow(t.dpy, t.win, t.screen);
    } else if (cmd == "state") {
        // Every input event the server made before this line was sent is
        // queued for us once this round trip is back.
        XSync(t.dpy, False);
        drain(t);
        say("state text=" + t.box_text + " focused=" + (t.box_focused ? "1" : "0") +
            " window_focus=" + (t.window_focus ? "1" : "0"));
    } else {
        say("error unknown command " + cmd);
        return true;
    }
    redraw(t);
    say("ok " + cmd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Table t;
    std::string title = "Fake Table";
    int x = 0, y = 0;
    long pid = getpid();
    bool map_first = false;  // shown before the fonts are loaded: a quick successor
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--title") title = argv[i + 1];
        else if (a == "--width") t.width = std::atoi(argv[i + 1]);
        else if (a == "--height") t.height = std::atoi(argv[i + 1]);
        else if (a == "--x") x = std::atoi(argv[i + 1]);
        else if (a == "--y") y = std::atoi(argv[i + 1]);
        else if (a == "--pid-property") pid = std::atol(argv[i + 1]);
        else if (a == "--map-first") map_first = std::atoi(argv[i + 1]) != 0;
        else if (a == "--report-pointer") t.report_pointer = std::atoi(argv[i + 1]) != 0;
        else {
            std::fprintf(stderr, "fake_table: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    t.dpy = XOpenDisplay(nullptr);
    if (!t.dpy) {
        std::fprintf(stderr, "fake_table: cannot open display\n");
        return 2;
    }
    t.screen = DefaultScreen(t.dpy);
    t.visual = DefaultVisual(t.dpy, t.screen);
    t.cmap = DefaultColormap(t.dpy, t.screen);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = t.background;
    attrs.event_mask = ExposureMask | ButtonPressMask | KeyPressMask | FocusChangeMask | StructureNotifyMask;
    if (t.report_pointer) attrs.event_mask |= PointerMotionMask | ButtonReleaseMask;
    t.win = XCreateWindow(t.dpy, RootWindow(t.dpy, t.screen), x, y, t.width, t.height, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    set_title(t.dpy, t.win, title);
    t.pid = pid;
    XChangeProperty(t.dpy, t.win, XInternAtom(t.dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = PPosition | PSize | USPosition;
    hints.x = x;
    hints.y = y;
    hints.width = t.width;
    hints.height = t.height;
    XSetWMNormalHints(t.dpy, t.win, &hints);
    t.back = XCreatePixmap(t.dpy, t.win, t.width, t.height, DefaultDepth(t.dpy, t.screen));
    t.gc = XCreateGC(t.dpy, t.win, 0, nullptr);
    t.draw = XftDrawCreate(t.dpy, t.back, t.visual, t.cmap);
    if (map_first) {
        XMapWindow(t.dpy, t.win);
        XSync(t.dpy, False);
        say("mapped window=" + std::to_string(t.win));
    }
    redraw(t);
    if (!map_first) XMapWindow(t.dpy, t.win);
    XFlush(t.dpy);

    std::string pending;
    pollfd fds[2] = {{ConnectionNumber(t.dpy), POLLIN, 0}, {0, POLLIN, 0}};
    bool stdin_open = true;
    for (;;) {
        drain(t);
        fds[1].fd = stdin_open ? 0 : -1;
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                stdin_open = false;
                break;  // the driver is gone: so is the table
            }
            pending.append(buf, size_t(n));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                drain(t);
                if (!handle_command(t, line)) {
                    XCloseDisplay(t.dpy);
                    return 0;
                }
            }
        }
    }
    XCloseDisplay(t.dpy);
    return 0;
}
