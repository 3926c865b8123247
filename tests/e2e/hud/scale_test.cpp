// The HUD on a scaled desktop: openbox with no compositing manager, the
// desktop's scale set as desktops set it (`Xft.dpi` merged into the
// resource database before the program starts, the toolkit's variables in
// its environment), one table of 1000 x 700. Every overlay lies on the
// rectangle the core computes in desktop pixels, the page draws in the same
// pixels, the shape is its boxes, a drag saves the fractions it saves at
// 100 %, and a bet types its amount; the main window's page is zoomed by
// the desktop's scale. One case on two monitors of different scales.
#include "hud_support.h"

#include "hud/table_config/default_layout.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

struct Monitor {
    std::string name;
    int x, width;  // all 1200 high, side by side
    double scale;  // what the desktop asked of the toolkit for it
};

struct Case {
    const char* name;
    int xft_dpi;  // 0: none merged
    e2e::Env env;
    double scale;  // the main window's zoom on the one screen
    std::vector<Monitor> monitors;
    bool renderer_ends = false;  // then the pages load again in a new one
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// As a desktop's session does it at login.
void merge_resources(const std::string& display, const std::string& text) {
    const auto file = std::filesystem::temp_directory_path() / ("vm_scale_" + std::to_string(::getpid()) + ".res");
    e2e::write_file(file, text);
    const std::string cmd = "DISPLAY=" + display + " xrdb -nocpp -merge " + file.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::filesystem::remove(file);
}

void set_monitors(const std::string& display, const std::vector<Monitor>& monitors) {
    bool first = true;
    for (const Monitor& m : monitors) {
        std::ostringstream cmd;
        cmd << "DISPLAY=" << display << " xrandr --setmonitor " << m.name << " " << m.width << "/" << m.width / 4
            << "x1200/300+" << m.x << "+0 " << (first ? "screen" : "none");
        ASSERT_EQ(std::system(cmd.str().c_str()), 0) << cmd.str();
        first = false;
    }
}

std::string rect_text(const ShapeRect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at (" + std::to_string(r.x) + ", " +
           std::to_string(r.y) + ")";
}

// The screen now, as one picture of width x height raw RGB pixels.
vm::test::RgbImage screenshot(const std::string& display, const std::filesystem::path& file, int width,
                              int height) {
    const std::string cmd = "DISPLAY=" + display + " import -window root -depth 8 rgb:" + file.string();
    vm::test::RgbImage image;
    if (std::system(cmd.c_str()) != 0) return image;
    const std::string bytes = e2e::read_file(file);
    if (bytes.size() != std::size_t(width) * height * 3) return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(bytes.begin(), bytes.end());
    return image;
}

unsigned long pixel(const vm::test::RgbImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0xffffffff;
    const std::size_t i = (std::size_t(y) * image.width + x) * 3;
    return (unsigned long)image.rgb[i] << 16 | (unsigned long)image.rgb[i + 1] << 8 | image.rgb[i + 2];
}

// A screenshot where the run says (VM_HUD_SCALE_SHOTS, a folder).
void keep_shot(const std::string& display, const std::string& name) {
    EXPECT_TRUE(keep_screenshot(display, "VM_HUD_SCALE_SHOTS", name));
}

// The program's overlay windows on the screen now: override-redirect
// top-level windows with a class (the manager's frames have none).
std::vector<e2e::XWindowInfo> overlays(const std::string& display) {
    std::vector<e2e::XWindowInfo> out;
    for (const auto& w : e2e::x_windows(display))
        if (w.viewable && !w.wm_class.empty() && w.width > 1 && w.height > 1) out.push_back(w);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.width * a.height > b.width * b.height; });
    return out;
}

// A managed client window of that size (inside its frame), or 0.
unsigned long client_window_sized(const std::string& display, int width, int height) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return 0;
    unsigned long found = 0;
    std::function<void(Window, int)> walk = [&](Window w, int depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (depth > 0 && XGetWindowAttributes(d, children[i], &a) && a.width == width && a.height == height &&
                a.map_state == IsViewable)
                found = children[i];
            if (!found && depth < 2) walk(children[i], depth + 1);
        }
        if (children) XFree(children);
    };
    walk(DefaultRootWindow(d), 0);
    XCloseDisplay(d);
    return found;
}

// As a user's drag asks the window manager.
void move_window(const std::string& display, unsigned long window, int x, int y) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    XMoveWindow(d, window, x, y);
    XSync(d, False);
    XCloseDisplay(d);
}

struct Layout {
    Frac bet_size, pot_odds, rng;
};

Layout builtin_layout() {
    const vm::TableLayout l = vm::default_table_layout();
    auto f = [](const vm::Position& p) { return Frac{p.x_position, p.y_position, 0, 0}; };
    return {f(l.bet_size_position), f(l.pot_odds_position), f(l.rng_position)};
}

class HudOnAScaledDesktop : public ::testing::TestWithParam<Case> {
protected:
    int screen_width_ = 2560;

    // The HUD over the table as it lies now: its window, the small windows,
    // the seats' boxes on the screen and the shape. Returns the HUD window.
    unsigned long check_over_table(HudRun& run, FakeTable& table, PageClient& hud, const Layout& layout,
                                   const std::string& where) {
        SCOPED_TRACE(where);
        const std::string& d = run.display();
        const auto inside = desktop_rect(d, table.window_id());
        EXPECT_TRUE(inside) << "the table's window is gone";
        if (!inside) return 0;
        EXPECT_EQ(inside->width, 1000);
        EXPECT_EQ(inside->height, 700);
        // The windows follow within a pass of the worker.
        std::vector<e2e::XWindowInfo> found;
        const bool placed = eventually(
            [&] {
                found = overlays(d);
                return found.size() == 4 && found[0].x == inside->x && found[0].y == inside->y &&
                       found[0].width == 1000 && found[0].height == 700;
            },
            5s);
        std::cout << "[scale] " << GetParam().name << ", " << where << ": table inside " << rect_text(*inside)
                  << "; overlays:";
        for (const auto& w : found) std::cout << " " << rect_text({w.x, w.y, w.width, w.height});
        std::cout << std::endl;
        EXPECT_TRUE(placed) << "the HUD window does not cover the table's inside exactly";
        if (found.size() != 4) return 0;
        const e2e::XWindowInfo hud_window = found[0];

        // Each small window at its layout point, its size as at 100 %.
        struct Small {
            const char* what;
            Frac at;
            int width, height;
        } small[] = {{"bet sizes", layout.bet_size, 150, 100},
                     {"pot odds", layout.pot_odds, 66, 50},
                     {"rng", layout.rng, 50, 50}};
        for (std::size_t i = 0; i < 3; ++i) {
            const ShapeRect want{int(inside->x + small[i].at.x * 1000), int(inside->y + small[i].at.y * 700),
                                 small[i].width, small[i].height};
            const ShapeRect got{found[i + 1].x, found[i + 1].y, found[i + 1].width, found[i + 1].height};
            EXPECT_EQ(rect_text(got), rect_text(want)) << small[i].what;
        }

        // The page's pixel is a desktop pixel: no zoom, no ratio.
        EXPECT_EQ(hud.evaluate("[window.devicePixelRatio, window.innerWidth, window.innerHeight]"),
                  json::array({1, 1000, 700}));

        // The shape is exactly the page's boxes.
        std::vector<Box> boxes;
        std::vector<ShapeRect> shape;
        EXPECT_TRUE(eventually(
            [&] {
                boxes = page_boxes(hud);
                shape = bounding_rects(d, hud_window.id);
                return boxes.size() == 6 && same_area(shape, boxes, 1000, 700);
            },
            10s))
            << boxes.size() << " boxes, shape " << shape_text(shape);

        // Each seat's box at its point times the table's size, on the screen.
        std::this_thread::sleep_for(800ms);  // painted
        std::string name = where;
        std::replace(name.begin(), name.end(), ' ', '-');
        const auto file = run.box().root.path() / ("screen-" + name + ".rgb");
        const vm::test::RgbImage screen = screenshot(d, file, screen_width_, 1600);
        EXPECT_GT(screen.width, 0) << "no screenshot";
        for (int s = 0; s < 6; ++s) {
            const Frac p = seat_hud_point(s);
            const int left = int(p.x * 1000), top = int(p.y * 700);
            const auto seat = page_boxes(hud, "[data-testid=seat-stats-" + std::to_string(s) + "]");
            if (seat.empty()) {
                ADD_FAILURE() << "no box for seat " << s;
                continue;
            }
            if (s == 0)
                std::cout << "[scale] " << GetParam().name << ", " << where << ": seat 0's box "
                          << seat[0].right - seat[0].left << "x" << seat[0].bottom - seat[0].top << " page pixels"
                          << std::endl;
            EXPECT_EQ(seat[0].left, left) << "seat " << s << " in the page";
            EXPECT_EQ(seat[0].top, top) << "seat " << s << " in the page";
            // 80 % black, shown unblended: black. Its edge is where the
            // black run that holds the box's inside begins.
            const int row = inside->y + top + (seat[0].bottom - seat[0].top) / 2;
            const int column = inside->x + left + (seat[0].right - seat[0].left) / 2;
            int x = inside->x + left + 4, y = inside->y + top + 4;
            const bool inside_black = pixel(screen, x, row) == 0 && pixel(screen, column, y) == 0;
            while (x > inside->x + left - 8 && pixel(screen, x - 1, row) == 0) --x;
            while (y > inside->y + top - 8 && pixel(screen, column, y - 1) == 0) --y;
            EXPECT_TRUE(inside_black) << "seat " << s << "'s box is not on the screen where its page has it: "
                                      << std::hex << pixel(screen, inside->x + left + 4, row) << " at ("
                                      << std::dec << inside->x + left + 4 << ", " << row << "), screenshot "
                                      << screen.width << "x" << screen.height;
            EXPECT_EQ(x - inside->x, left) << "seat " << s << "'s left edge on the screen";
            EXPECT_EQ(y - inside->y, top) << "seat " << s << "'s top edge on the screen";
        }
        return hud_window.id;
    }

    // A box dragged by (dx, dy) desktop pixels in position mode saves the
    // fractions it saves at 100 %; the layout then holds the new point.
    void drag_in_position_mode(HudRun& run, FakeTable& table, PageClient& hud, unsigned long hud_window,
                               Layout& layout, int dx, int dy) {
        const std::string& d = run.display();
        const auto inside = desktop_rect(d, table.window_id());
        ASSERT_TRUE(inside);
        ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
        std::vector<Box> boxes;
        std::vector<ShapeRect> shape;
        ASSERT_TRUE(eventually(
            [&] {
                boxes = page_boxes(hud);
                shape = bounding_rects(d, hud_window);
                return boxes.size() > 16 && same_area(shape, boxes, 1000, 700);
            },
            10s))
            << boxes.size() << " boxes in position mode, shape " << shape_text(shape);
        std::this_thread::sleep_for(500ms);
        // A box whose centre no other covers.
        const json free_box = hud.evaluate(
            "['.bet-input-box', '.bet-sizes-box', '.pot-area-box'].find(s => { const e = document.querySelector(s);"
            " const r = e.getBoundingClientRect(); const h = document.elementFromPoint((r.left + r.right) / 2,"
            " (r.top + r.bottom) / 2); return h && e.contains(h) && r.left > 70 && r.top > 50; }) || ''");
        ASSERT_TRUE(free_box.is_string() && !free_box.get<std::string>().empty()) << free_box;
        const std::string selector = free_box.get<std::string>();
        const std::string key = selector == ".bet-input-box"   ? "bet_input_position"
                                : selector == ".bet-sizes-box" ? "bet_size_position"
                                                               : "pot_position";
        const vm::TableLayout before = vm::default_table_layout();
        auto saved_point = [&]() -> std::optional<std::pair<double, double>> {
            const auto file = run.box().app_data() / "hud-config.json";
            if (!std::filesystem::exists(file)) return std::nullopt;
            const json config = json::parse(e2e::read_file(file), nullptr, false);
            const json* p = &config;
            for (const char* k : {"positions", "tables", "6-max-ring"}) {
                if (!p->is_object() || !p->contains(k)) return std::nullopt;
                p = &(*p)[k];
            }
            if (!p->contains(key)) return std::nullopt;
            return std::pair{(*p)[key]["x_position"].get<double>(), (*p)[key]["y_position"].get<double>()};
        };
        const std::pair<double, double> start =
            saved_point().value_or(key == "bet_input_position"  ? std::pair{before.bet_input_position.x_position,
                                                                           before.bet_input_position.y_position}
                                   : key == "bet_size_position" ? std::pair{before.bet_size_position.x_position,
                                                                           before.bet_size_position.y_position}
                                                                : std::pair{before.pot_position.x_position,
                                                                           before.pot_position.y_position});
        const Box b = page_boxes(hud, selector).at(0);
        xtest_drag(d, inside->x + b.cx(), inside->y + b.cy(), inside->x + b.cx() + dx, inside->y + b.cy() + dy);
        const std::pair<double, double> want{start.first + dx / 1000.0, start.second + dy / 700.0};
        std::optional<std::pair<double, double>> got;
        EXPECT_TRUE(eventually(
            [&] {
                got = saved_point();
                return got && std::abs(got->first - want.first) < 1e-9 && std::abs(got->second - want.second) < 1e-9;
            },
            5s))
            << selector << " dragged by (" << dx << ", " << dy << ") saved "
            << (got ? std::to_string(got->first) + ", " + std::to_string(got->second) : std::string("nothing"))
            << ", want " << want.first << ", " << want.second;
        std::cout << "[scale] " << GetParam().name << ": " << selector << " dragged by (" << dx << ", " << dy
                  << ") saved " << (got ? std::to_string(got->first) + ", " + std::to_string(got->second) : "nothing")
                  << std::endl;
        if (key == "bet_size_position") layout.bet_size = {want.first, want.second, 0, 0};
        ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
        EXPECT_TRUE(eventually(
            [&] {
                boxes = page_boxes(hud);
                return boxes.size() == 6 && same_area(bounding_rects(d, hud_window), boxes, 1000, 700);
            },
            10s))
            << "the six seats' boxes again";
    }

    // Pot 19 and bets 2 and 1: the call of 2 and half the pot after it.
    void bet_half_the_pot(HudRun& run, FakeTable& table) {
        ASSERT_TRUE(eventually(
            [&] {
                return run.invoke("input_bet_percentage_pot", {{"label", table.label()}, {"percentage", 50}}) == ok();
            },
            15s))
            << said(run);
        EXPECT_EQ(table.box_text(), "12.5");
    }
};

TEST_P(HudOnAScaledDesktop, EveryOverlayLiesOnItsTableInDesktopPixels) {
    const Case& c = GetParam();
    int width = 2560;
    for (const Monitor& m : c.monitors) width = std::max(width, m.x + m.width);
    screen_width_ = width;
    e2e::Xvfb x(std::to_string(width) + "x1600x24");
    if (!c.monitors.empty()) set_monitors(x.display(), c.monitors);
    if (c.xft_dpi) merge_resources(x.display(), "Xft.dpi:\t" + std::to_string(c.xft_dpi) + "\n");
    vm::test::Openbox wm(x.display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    HudRun run({.compositor = false, .env = c.env, .display = x.display()});

    // The main window's page, zoomed by the scale of its screen.
    const json main = run.main_page().evaluate(
        "[window.devicePixelRatio, window.innerWidth, window.innerHeight, window.screenX, window.screenY]");
    double want_zoom = c.scale;
    const double main_centre = (main[3].get<double>() + main[1].get<double>() / 2) * main[0].get<double>();
    for (const Monitor& m : c.monitors)
        if (main_centre >= m.x && main_centre < m.x + m.width) want_zoom = m.scale;
    std::cout << "[scale] " << c.name << ": main page ratio " << main[0] << ", inner " << main[1] << "x" << main[2]
              << " page pixels at " << main[3] << "," << main[4] << std::endl;
    EXPECT_NEAR(main[0].get<double>(), want_zoom, 1e-6) << "the main window's page zoom";
    EXPECT_NEAR(main[1].get<double>() * main[0].get<double>(), std::round(1200 * want_zoom), 1.5)
        << "the main window grown by the scale";

    if (!c.monitors.empty()) {
        // Moved onto the other monitor, the main window's page takes its scale.
        const int grown_w = int(std::round(1200 * want_zoom)), grown_h = int(std::round(800 * want_zoom));
        const unsigned long main_window = client_window_sized(x.display(), grown_w, grown_h);
        ASSERT_NE(main_window, 0u) << "no main window of " << grown_w << "x" << grown_h;
        const Monitor& other = main_centre < c.monitors.back().x ? c.monitors.back() : c.monitors.front();
        move_window(x.display(), main_window, other.x + 50, 100);
        json ratio;
        EXPECT_TRUE(eventually(
            [&] {
                ratio = run.main_page().evaluate("window.devicePixelRatio");
                return std::abs(ratio.get<double>() - other.scale) < 1e-6;
            },
            5s))
            << "the main page on " << other.name << ": ratio " << ratio;
        std::cout << "[scale] " << c.name << ": main page on " << other.name << ", ratio " << ratio << std::endl;
    }

    const int table_x = c.monitors.empty() ? 100 : c.monitors.back().x + 100;
    auto table = run.open_table({.x = table_x, .y = 50});
    table->commands(draw_table("$19", {{"Hero", "50.00", ""}, {"AceHigh", "12.50", "$2"}, {"Carmen", "30.00", "$1"},
                                       {"Dmitri", "8.00", ""}, {"Evelyn", "100.00", ""}, {"Farouk", "44.00", ""}}));
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, table->label())) << said(run);
    auto hud = run.overlay(kHudRoute, table->label());
    ASSERT_TRUE(hud);
    hud->listen({table->label() + "_pot_positions"});

    Layout layout = builtin_layout();
    const std::string first = c.monitors.empty() ? "on the screen" : "on " + c.monitors.back().name;
    const unsigned long hud_window = check_over_table(run, *table, *hud, layout, first);
    ASSERT_NE(hud_window, 0u);
    keep_shot(run.display(), std::string(c.name) + "-1");
    bet_half_the_pot(run, *table);
    drag_in_position_mode(run, *table, *hud, hud_window, layout, -60, -40);

    if (c.renderer_ends) {
        // The renderer of every page ends: each page loads again, the main
        // window's zoomed as before, the HUD in desktop pixels over its table.
        const std::vector<int> before = renderer_processes(run.pid());
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(::kill(before[0], SIGKILL), 0);
        std::vector<int> after;
        ASSERT_TRUE(eventually(
            [&] {
                after = renderer_processes(run.pid());
                return after.size() == 1 && after[0] != before[0];
            },
            30s))
            << run.engine_state();
        auto main_again = e2e::page(run.run().devtools_port, "app://localhost/", &run.run());
        json zoom;
        EXPECT_TRUE(eventually([&] { return std::abs((zoom = main_again.evaluate("window.devicePixelRatio")).get<double>() - c.scale) < 1e-6; }, 20s))
            << "the main page's zoom after the renderer ended: " << zoom;
        hud = run.overlay(kHudRoute, table->label(), 60s);
        ASSERT_TRUE(hud) << run.engine_state();
        EXPECT_EQ(check_over_table(run, *table, *hud, layout, "after-the-renderer-ended"), hud_window);
    }

    if (!c.monitors.empty()) {
        // Moved onto the first monitor, of another scale.
        table->command("move 100 50");
        ASSERT_TRUE(eventually(
            [&] {
                const auto now = desktop_rect(run.display(), table->window_id());
                return now && now->x < c.monitors.front().x + c.monitors.front().width;
            },
            5s))
            << "the table did not move onto " << c.monitors.front().name;
        const std::string second = "on " + c.monitors.front().name;
        EXPECT_EQ(check_over_table(run, *table, *hud, layout, second), hud_window);
        keep_shot(run.display(), std::string(c.name) + "-2");
        bet_half_the_pot(run, *table);
        drag_in_position_mode(run, *table, *hud, hud_window, layout, -30, 20);
    }
    EXPECT_TRUE(run.run().child->running());
}

// Without a compositing manager the shape follows what no box's own
// change tells: the centred "Update mode" tag, which moves when a table
// narrower than 500 pixels narrows (its width held at 200), and a window
// that grows taller under boxes that stay (position mode keeps them where
// they are, and the tag keeps its place).
TEST(HudShapeFollows, TheCentredTagOfANarrowTableAndAWindowThatGrowsUnderItsBoxes) {
    HudRun run({.compositor = false});
    vm::test::Openbox wm(run.display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    auto table = run.open_table({.width = 480, .height = 360, .x = 100, .y = 50});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, table->label())) << said(run);
    auto hud = run.overlay(kHudRoute, table->label());
    ASSERT_TRUE(hud);
    unsigned long hud_window = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const auto found = overlays(run.display());
            if (found.empty() || found[0].width != 480) return false;
            hud_window = found[0].id;
            return true;
        },
        10s));
    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());

    auto tag = [&] { return page_boxes(*hud, ".update-mode"); };
    std::vector<Box> boxes;
    std::vector<ShapeRect> shape;
    auto shape_is_boxes = [&](int width, int height) {
        return eventually(
            [&] {
                boxes = page_boxes(*hud);
                shape = bounding_rects(run.display(), hud_window);
                const auto r = desktop_rect(run.display(), hud_window);
                return r && r->width == width && r->height == height && boxes.size() > 6 &&
                       same_area(shape, boxes, width, height);
            },
            5s);
    };
    ASSERT_TRUE(shape_is_boxes(480, 360)) << boxes.size() << " boxes, shape " << shape_text(shape);
    ASSERT_EQ(tag().size(), 1u);
    EXPECT_EQ(tag()[0].left, 140);
    EXPECT_EQ(tag()[0].right - tag()[0].left, 200);

    table->command("resize 440 360");
    EXPECT_TRUE(shape_is_boxes(440, 360)) << boxes.size() << " boxes, shape " << shape_text(shape);
    ASSERT_EQ(tag().size(), 1u);
    EXPECT_EQ(tag()[0].left, 120) << "the tag centred in the narrower window";

    // Taller, the tag stays and so do the boxes: those the window cut at its
    // foot show whole again.
    const std::vector<Box> cut = page_boxes(*hud);
    EXPECT_TRUE(std::any_of(cut.begin(), cut.end(), [](const Box& b) { return b.bottom > 360; }))
        << "no box reaches below the window's foot";
    table->command("resize 440 600");
    EXPECT_TRUE(shape_is_boxes(440, 600)) << boxes.size() << " boxes, shape " << shape_text(shape);
    EXPECT_EQ(tag()[0].left, 120);
    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, HudOnAScaledDesktop,
    ::testing::Values(Case{"dpi96", 96, {}, 1},
                      Case{"dpi144", 144, {}, 1.5, {}, true},
                      Case{"dpi192", 192, {}, 2},
                      Case{"factor150", 96, {{"QT_SCALE_FACTOR", "1.5"}}, 1.5},
                      Case{"dpi144rounded", 144, {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Round"}}, 2},
                      Case{"twoMonitors",
                           96,
                           {{"QT_SCREEN_SCALE_FACTORS", "LEFT=1.25;RIGHT=2"}},
                           1,
                           {{"LEFT", 0, 1600, 1.25}, {"RIGHT", 1600, 1600, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hud
