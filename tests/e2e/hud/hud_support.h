#pragma once

// What the HUD's end-to-end tests and its benchmark share: fake tables the
// test drives line by line, the program with a key set and minted tokens, a
// DevTools client per overlay page (found by its window's label) that reads
// the events the page's own bridge receives, and a look at the program's
// threads and windows.

#include "e2e_support.h"
#include "fake_table/fake_table_process.h"

#include "unit/auth/kit/key_set_server.h"
#include "unit/auth/kit/token_minter.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hud {

using e2e::json;
using e2e::eventually;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A command's replies as the bridge sends them.
inline json ok(const json& value = nullptr) { return {{"ok", true}, {"value", value}}; }
inline json error(const std::string& text) { return {{"ok", false}, {"value", text}}; }

inline const std::string kHudRoute = "app://localhost/hud/";

// The fake poker table, labelled as the HUD labels its window.
class FakeTable : public vm::test::FakeTableProcess {
public:
    using FakeTableProcess::FakeTableProcess;
    std::string label() const { return "hud_" + std::to_string(window_id()); }
};

// Draws a table state: the pot, bets per seat, names per seat (two lines, the
// name above a stack), at the default layout's places or the given ones.
struct SeatDrawing {
    std::string name;   // empty: no player
    std::string stack;  // the line under the name
    std::string bet;    // empty: no bet
};

// A DevTools session with one page target, found by id; a thread of its own
// reads the socket, so events pushed by the page are stamped on arrival.
class PageClient {
public:
    static std::unique_ptr<PageClient> connect_target(int port, const std::string& target_id,
                                                      std::chrono::milliseconds limit = 10s);
    ~PageClient();

    json call(const std::string& method, const json& params = json::object(), std::chrono::milliseconds limit = 10s);
    json evaluate(const std::string& expression, std::chrono::milliseconds limit = 10s);

    // Installs the event recorder (once): the page's own bridge when it has
    // one, else a channel of the test's own. Returns the window's label.
    std::string install_recorder();
    // Subscribes to these names (needed with the page's own bridge, which
    // delivers only names it listens to; harmless otherwise).
    void listen(const std::vector<std::string>& names);
    // The payloads of the recorded events of that name.
    json events(const std::string& name);
    std::size_t event_count(const std::string& name);
    // Arrival times (test clock) of the events of that name pushed so far.
    std::vector<std::pair<Clock::time_point, json>> pushed(const std::string& name);
    // Calls a command through the page's bridge: {ok, value}.
    json invoke(const std::string& name, const json& args = json::object());
    // The window's place and inner size as the page sees it.
    json geometry();

    const std::string& label() const { return label_; }
    // Called when a call gets no answer in time; its text goes into the
    // error, so a stalled page says what it was doing.
    void on_stall(std::function<std::string()> describe) { describe_stall_ = std::move(describe); }

private:
    explicit PageClient(int fd);
    void read_loop();
    void send_text(const std::string& text);

    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int next_id_ = 1;
    std::map<int, json> replies_;
    std::vector<std::pair<Clock::time_point, json>> notes_;  // (stamp, {name, payload})
    bool closed_ = false;
    std::string label_;
    std::function<std::string()> describe_stall_;
};

// The program under Xvfb with a compositing manager, a key set of its own and
// a token for the monitor commands.
class HudRun {
public:
    struct Options {
        bool compositor = true;
        std::string screen = "1600x1200x24";
        e2e::Env env;
        // hud-config.json written before the start (empty: none).
        json hud_config;
        // An X display of the test's own (a nested compositor's XWayland):
        // then the run starts neither an Xvfb nor a compositing manager.
        std::string display;
    };
    HudRun();
    explicit HudRun(const Options& options);
    ~HudRun();

    e2e::Xvfb& x() { return *x_; }
    const std::string& display() const { return display_; }
    e2e::Sandbox& box() { return *box_; }
    e2e::ProgramRun& run() { return run_; }
    pid_t pid() const { return run_.child->pid(); }
    // The main window's page: commands go through it.
    e2e::Cdp& main_page() { return *main_; }
    json invoke(const std::string& name, const json& args = json::object());
    std::string token() const { return token_; }
    json start_monitoring();
    json stop_monitoring();

    std::unique_ptr<FakeTable> open_table(const FakeTable::Options& options);
    std::unique_ptr<FakeTable> open_table() { return open_table(FakeTable::Options{}); }

    // Page targets whose address is the route (e.g. "app://localhost/potOdds/").
    std::vector<json> targets(const std::string& route);
    // The page of that route whose window bears the label, connected and
    // recording; waits up to the limit (the pages load the whole app, which
    // takes a while on a busy machine).
    std::unique_ptr<PageClient> overlay(const std::string& route, const std::string& label,
                                        std::chrono::milliseconds limit = 30s);
    // Labels of the open windows of a route (each page asked for its label).
    std::vector<std::string> labels_of(const std::string& route);
    // What the program and its web engine are doing now, for a failure's
    // message: the DevTools targets, each page's state asked over a fresh
    // connection, the engine's processes.
    std::string engine_state();

    std::string stdout_text() const { return run_.stdout_text(); }
    std::size_t stdout_count(const std::string& line_prefix) const;
    // Threads of the program by name (/proc/<pid>/task/*/comm).
    std::vector<std::string> thread_names() const;
    std::size_t threads_named(const std::string& name) const;
    std::size_t threads_starting(const std::string& prefix) const;

private:
    std::unique_ptr<e2e::Xvfb> x_;
    std::string display_;
    std::unique_ptr<e2e::Child> compositor_;
    vm::testkit::TokenMinter minter_;
    vm::testkit::KeySetServer key_set_;
    std::unique_ptr<e2e::Sandbox> box_;
    e2e::ProgramRun run_;
    std::optional<e2e::Cdp> main_;
    std::string token_;
};

// ---- X input and windows ---------------------------------------------------

// A left click at a screen point through XTest.
void xtest_click(const std::string& display, int x, int y);
// The pointer's place.
std::pair<int, int> pointer(const std::string& display);
// The colour (0xRRGGBB) the screen shows at a point: what the compositor
// painted onto the root window.
unsigned long screen_pixel(const std::string& display, int x, int y);
// A window's bounding shape as the X server holds it (XShapeGetRectangles):
// none when it is empty, one rectangle of the whole window when it has no
// shape of its own.
struct ShapeRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ShapeRect&) const = default;
};
std::vector<ShapeRect> bounding_rects(const std::string& display, unsigned long window);
// Viewable top-level windows whose rectangle is exactly this.
std::vector<e2e::XWindowInfo> windows_at(const std::string& display, int x, int y, int width, int height);
// A window's rectangle on the desktop in the server's pixels
// (XGetGeometry's size, XTranslateCoordinates' place on the root), any
// window (a table inside its manager's frame too); nothing when it is gone.
std::optional<ShapeRect> desktop_rect(const std::string& display, unsigned long window);
// The web engine's renderer processes below the program. A renderer is
// forked from the engine's zygote and keeps its command line: it is an
// engine process below a zygote, or one that names itself a renderer.
std::vector<int> renderer_processes(int program);
// Press at one point, move in steps, let go at another, as a hand does.
void xtest_drag(const std::string& display, int x0, int y0, int x1, int y1);

// ---- what an overlay page draws ----------------------------------------------

// The HUD page's drawn elements, as the page reports them for the shape.
inline const std::string kDrawn = ".hud-box, .editor-box, .overlay-box, .update-mode";
struct Box {
    int left, top, right, bottom;  // whole pixels, right and bottom outside
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    int cx() const { return (left + right) / 2; }
    int cy() const { return (top + bottom) / 2; }
};
// What the page draws now, by selector, each box rounded outwards.
std::vector<Box> page_boxes(PageClient& page, const std::string& selector = kDrawn);
// Whether the shape covers exactly the pixels of the boxes (cut to the
// window): the server keeps a region in bands, not the page's rectangles.
bool same_area(const std::vector<ShapeRect>& shape, const std::vector<Box>& boxes, int width, int height);
std::string shape_text(const std::vector<ShapeRect>& shape);

// A screenshot of the display as `name`.png in the folder the environment
// variable `folder_variable` names; nothing when it names none. False when
// the screenshot failed.
bool keep_screenshot(const std::string& display, const char* folder_variable, const std::string& name);

// ---- the default layout, as fractions ---------------------------------------

struct Frac {
    double x, y, w, h;
};
// A seat's name area and bet area of the built-in layout.
Frac seat_name_area(int seat);
Frac seat_bet_area(int seat);
Frac seat_hud_point(int seat);
// The built-in layout's pot area and bet-input point: what a table reads
// before any save, as after the first.
Frac builtin_pot_area();
Frac builtin_bet_input();

// "text" commands that draw a table: the bet box at the built-in bet-input
// point, the pot (its text at the pot area's top left) and the seats.
std::vector<std::string> draw_table(const std::string& pot, const std::vector<SeatDrawing>& seats,
                                    Frac pot_area = builtin_pot_area());
// A "plate" command: a player's plate as the client draws it (kind bright,
// dimmed, dimmed-dark or all-in) filling the seat's name area of the
// built-in layout, the name at `size` pixels above the stack.
std::string plate_at(int seat, const std::string& kind, int size, const std::string& name,
                     const std::string& stack = "$10.00");
// The same filling the area a (another layout's name area).
std::string plate_in(Frac a, const std::string& kind, int size, const std::string& name, const std::string& stack);
// A bet box at the bet-input point (centred there).
std::string bet_box_at(Frac centre);
// The fake's line for a click at the built-in bet point of a 1000 x 700
// table, in the box there.
std::string click_at_bet_point();

// ---- waiting on the program ---------------------------------------------------

// Whether the monitor lists the window of this label now; a call that gets
// no answer in time (the main thread busy creating a table) counts as not.
bool is_listed(HudRun& run, const std::string& label);
// Waits until it does: a pass a second, and the creation of four web views
// on a machine that other work shares.
bool listed(HudRun& run, const std::string& label, std::chrono::milliseconds limit = std::chrono::seconds(20));
// What the program said lately, for a failure's message.
std::string said(HudRun& run);

// The p-th percentile (0..100) of a list of milliseconds; NaN when empty.
double percentile(std::vector<double> values, double p);

}  // namespace hud
