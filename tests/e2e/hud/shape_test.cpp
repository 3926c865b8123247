// The HUD on a desktop without a compositing manager (openbox alone, as
// lightweight sessions start it): the HUD window is only the boxes its page
// draws, so the table shows around them, in and out of position mode; and a
// compositing manager that starts or ends later is followed. One start of
// the real program serves every step.
#include "hud_support.h"

#include "hud/table_config/default_layout.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>

// After the test headers: Xlib's macros (None, Bool) clash with theirs.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

constexpr unsigned long kFelt = 0x1f5130;

std::string hex(unsigned long rgb) {
    std::ostringstream s;
    s << std::hex << std::setw(6) << std::setfill('0') << rgb;
    return s.str();
}

// Whether a compositing manager holds the screen's selection.
bool compositor_owns(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0;
    XCloseDisplay(d);
    return owned;
}

// A screenshot where the run says (VM_HUD_SHAPE_SHOTS, a folder).
void shot(HudRun& run, const std::string& name) {
    const char* folder = std::getenv("VM_HUD_SHAPE_SHOTS");
    if (!folder || !*folder) return;
    std::filesystem::create_directories(folder);
    const std::string cmd = "DISPLAY=" + run.display() + " import -window root " + folder + "/" + name + ".png";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

struct Probe {
    int x, y;  // in the table
    unsigned long want;
    std::string why;
};

TEST(HudWithoutCompositor, TheTableShowsAroundTheBoxesInAndOutOfPositionModeAndACompositorIsFollowed) {
    HudRun run({.compositor = false});
    vm::test::Openbox wm(run.display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands(draw_table("$10", {{"Hero", "50.00", ""}, {"AceHigh", "12.50", "$2"}, {"Carmen", "30.00", "$1"},
                                       {"Dmitri", "8.00", ""}, {"Evelyn", "100.00", ""}, {"Farouk", "44.00", ""}}));
    const std::string l = table->label();
    ASSERT_EQ(run.start_monitoring(), ok());

    // The HUD window from the moment it shows: nothing of it before its page
    // has said what it draws, and never the whole window.
    unsigned long hud_window = 0;
    std::vector<ShapeRect> first;
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& w : e2e::x_windows(run.display()))
                if (w.viewable && w.width == 1000 && w.height == 700 && !w.wm_class.empty()) {
                    hud_window = w.id;
                    first = bounding_rects(run.display(), w.id);
                    return true;
                }
            return false;
        },
        20s))
        << said(run);
    EXPECT_EQ(first, std::vector<ShapeRect>{}) << "at first sight: " << shape_text(first);
    auto hud = run.overlay(kHudRoute, l);
    ASSERT_TRUE(hud);
    const json placed = hud->geometry();
    const int ox = placed[0].get<int>(), oy = placed[1].get<int>();
    ASSERT_EQ(placed[2], 1000);
    ASSERT_EQ(placed[3], 700);
    std::cout << "[shape] table inside at " << ox << "," << oy << ", HUD window " << hud_window << std::endl;

    // Waits until the page draws as many boxes as `enough` wants and the
    // shape is exactly they.
    std::vector<Box> boxes;
    std::vector<ShapeRect> shape;
    auto shape_is_boxes = [&](const std::function<bool(std::size_t)>& enough, std::chrono::milliseconds limit) {
        return eventually(
            [&] {
                boxes = page_boxes(*hud);
                shape = bounding_rects(run.display(), hud_window);
                return enough(boxes.size()) && same_area(shape, boxes, 1000, 700);
            },
            limit);
    };
    const auto six = [](std::size_t n) { return n == 6; };

    // The six seats' statistics boxes, at their seats' points, and the shape
    // is exactly they.
    ASSERT_TRUE(shape_is_boxes(six, 20s)) << boxes.size() << " boxes, shape " << shape_text(shape) << "\n" << said(run);
    const std::vector<Box> seats = boxes;
    for (int s = 0; s < 6; ++s) {
        const Frac p = seat_hud_point(s);
        const Box b = page_boxes(*hud, "[data-testid=seat-stats-" + std::to_string(s) + "]").at(0);
        EXPECT_EQ(b.left, int(p.x * 1000)) << "seat " << s;
        EXPECT_EQ(b.top, int(p.y * 700)) << "seat " << s;
    }
    std::this_thread::sleep_for(1000ms);  // the boxes have been painted

    // What the table drew, to probe the screen against.
    const auto dump = run.box().root.path() / "table.ppm";
    ASSERT_TRUE(table->command("dump " + dump.string()));
    const vm::test::RgbImage drawn = vm::test::read_ppm(dump.string());
    ASSERT_EQ(drawn.width, 1000);
    auto drawn_at = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * drawn.width + x) * 3;
        return (unsigned long)drawn.rgb[i] << 16 | (unsigned long)drawn.rgb[i + 1] << 8 | drawn.rgb[i + 2];
    };
    // The small windows lie over the table too: probes stay off them.
    std::vector<Box> small;
    for (const auto& w : e2e::x_windows(run.display()))
        if (w.viewable && w.id != hud_window && w.width <= 150 && w.height <= 100 && !w.wm_class.empty())
            small.push_back({w.x - ox, w.y - oy, w.x - ox + w.width, w.y - oy + w.height});
    auto off_boxes = [&](int x, int y, const std::vector<Box>& boxes) {
        for (const Box& b : boxes)
            if (b.contains(x, y)) return false;
        for (const Box& b : small)
            if (b.contains(x, y)) return false;
        return true;
    };
    // The first pixel of that colour the table drew in a region, off every box.
    auto find = [&](int l0, int t0, int r0, int b0, unsigned long rgb, const std::vector<Box>& boxes) {
        for (int y = t0; y < b0; ++y)
            for (int x = l0; x < r0; ++x)
                if (drawn_at(x, y) == rgb && off_boxes(x, y, boxes)) return std::pair{x, y};
        return std::pair{-1, -1};
    };
    const Frac pot = builtin_pot_area();
    const auto pot_text = find(int(pot.x * 1000), int(pot.y * 700), int(pot.x * 1000) + 80, int(pot.y * 700) + 45,
                               0xffffff, seats);
    const Frac bet = builtin_bet_input();
    const auto bet_box = find(int(bet.x * 1000) - 55, int(bet.y * 700) - 10, int(bet.x * 1000) + 55,
                              int(bet.y * 700) + 10, 0xffffff, seats);
    ASSERT_GE(pot_text.first, 0) << "no white of the pot's text off the boxes";
    ASSERT_GE(bet_box.first, 0) << "no white of the bet box off the boxes";

    std::vector<Probe> probes = {
        {700, 300, kFelt, "the felt between the seats (black before)"},
        {300, 620, kFelt, "the felt near the foot (black before)"},
        {60, 60, kFelt, "the felt in a corner (black before)"},
        {pot_text.first, pot_text.second, 0xffffff, "the pot's \"$10\" drawn by the table"},
        {bet_box.first, bet_box.second, 0xffffff, "the table's bet box"},
    };
    for (int s = 0; s < 6; ++s) {
        const Box b = page_boxes(*hud, "[data-testid=seat-stats-" + std::to_string(s) + "]").at(0);
        // 80 % black, shown unblended: black, in the box's padding.
        probes.push_back({b.left + 2, b.cy(), 0x000000, "seat " + std::to_string(s) + "'s box, drawn"});
        const int beside = b.left >= 3 ? b.left - 3 : b.right + 2;
        if (off_boxes(beside, b.cy(), seats))
            probes.push_back({beside, b.cy(), drawn_at(beside, b.cy()),
                              "the table beside seat " + std::to_string(s) + "'s box"});
    }
    std::cout << "[shape] probes, outside position mode:" << std::endl;
    for (const Probe& p : probes) {
        const unsigned long got = screen_pixel(run.display(), ox + p.x, oy + p.y);
        std::cout << "  (" << p.x << "," << p.y << ") want " << hex(p.want) << " got " << hex(got) << ": " << p.why
                  << std::endl;
        EXPECT_EQ(hex(got), hex(p.want)) << "at (" << p.x << "," << p.y << "): " << p.why;
    }
    shot(run, "1-no-compositor");

    // Outside position mode the HUD takes no click, its boxes included.
    {
        // The click comes through X, the fake's answers through its pipe.
        const Box b = seats.at(2);
        const std::size_t from = table->line_count();
        xtest_click(run.display(), ox + b.cx(), oy + b.cy());
        const std::string line = "click x=" + std::to_string(b.cx()) + " y=" + std::to_string(b.cy()) + " button=1";
        EXPECT_TRUE(eventually([&] { return !table->lines_with(line, from).empty(); }, 2s))
            << "a click on a seat's box reaches the table";
    }
    // A bet types its amount: pot 10 and bets 2 and 1, half the pot after
    // the call is 8.
    ASSERT_TRUE(eventually(
        [&] { return run.invoke("input_bet_percentage_pot", {{"label", l}, {"percentage", 50}}) == ok(); }, 15s))
        << said(run);
    EXPECT_EQ(table->box_text(), "8");

    // Position mode: the boxes and the tag, the table around them; a box
    // moves under the mouse and a click between boxes reaches nothing.
    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
    ASSERT_TRUE(shape_is_boxes([](std::size_t n) { return n > 6 + 10; }, 10s))
        << boxes.size() << " boxes, shape " << shape_text(shape);
    const std::vector<Box> editing = boxes;
    std::this_thread::sleep_for(800ms);
    const auto between = find(300, 250, 800, 450, kFelt, editing);
    ASSERT_GE(between.first, 0) << "no felt between the editor's boxes";
    EXPECT_EQ(hex(screen_pixel(run.display(), ox + between.first, oy + between.second)), hex(kFelt))
        << "the felt between the boxes in position mode";
    std::cout << "[shape] position mode: " << editing.size() << " boxes, felt at (" << between.first << ","
              << between.second << ") " << hex(screen_pixel(run.display(), ox + between.first, oy + between.second))
              << std::endl;
    shot(run, "2-position-mode");

    // A box whose centre no other box covers.
    const json free_box = hud->evaluate(
        "['.bet-input-box', '.bet-sizes-box', '.pot-area-box'].find(s => { const e = document.querySelector(s);"
        " const r = e.getBoundingClientRect(); const h = document.elementFromPoint((r.left + r.right) / 2,"
        " (r.top + r.bottom) / 2); return h && e.contains(h) && r.left > 70 && r.top > 50; }) || ''");
    ASSERT_TRUE(free_box.is_string() && !free_box.get<std::string>().empty()) << free_box;
    const std::string dragged = free_box.get<std::string>();
    const Box input = page_boxes(*hud, dragged).at(0);
    xtest_drag(run.display(), ox + input.cx(), oy + input.cy(), ox + input.cx() - 60, oy + input.cy() - 40);
    Box moved{};
    EXPECT_TRUE(eventually(
        [&] {
            moved = page_boxes(*hud, dragged).at(0);
            shape = bounding_rects(run.display(), hud_window);
            return moved.left == input.left - 60 && moved.top == input.top - 40 &&
                   same_area(shape, page_boxes(*hud), 1000, 700);
        },
        3s))
        << dragged << " from " << input.left << "," << input.top << " to " << moved.left << "," << moved.top
        << "; shape " << shape_text(shape);
    {
        const std::size_t from = table->line_count();
        xtest_click(run.display(), ox + between.first, oy + between.second);
        std::this_thread::sleep_for(1000ms);
        (void)table->state();
        EXPECT_TRUE(table->lines_with("click ", from).empty()) << "a click between the boxes reached the table";
    }
    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
    ASSERT_TRUE(shape_is_boxes(six, 10s)) << boxes.size() << " boxes after position mode, shape " << shape_text(shape);

    // A compositing manager starts: the whole window again, blended; it
    // ends (stopped by its id): the boxes again.
    const std::vector<ShapeRect> whole = {{0, 0, 1000, 700}};
    auto compositor = std::make_unique<e2e::Child>(std::vector<std::string>{e2e::program_on_path("xcompmgr")},
                                                   e2e::Env{{"DISPLAY", run.display()}}, "/", "/dev/null", "/dev/null");
    const auto started = Clock::now();
    EXPECT_TRUE(eventually([&] { return compositor_owns(run.display()); }, 1s)) << "xcompmgr took no selection";
    const auto owned = Clock::now();
    EXPECT_TRUE(eventually([&] { return bounding_rects(run.display(), hud_window) == whole; }, 1s))
        << shape_text(bounding_rects(run.display(), hud_window));
    const auto unshaped = Clock::now();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(hex(screen_pixel(run.display(), ox + 700, oy + 300)), hex(kFelt)) << "the felt under the blended HUD";
    shot(run, "3-compositor");
    compositor->stop();
    const auto stopped = Clock::now();
    EXPECT_TRUE(eventually(
        [&] { return same_area(bounding_rects(run.display(), hud_window), page_boxes(*hud), 1000, 700); }, 1s))
        << shape_text(bounding_rects(run.display(), hud_window));
    const auto reshaped = Clock::now();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(hex(screen_pixel(run.display(), ox + 700, oy + 300)), hex(kFelt)) << "the felt once it ended";
    shot(run, "4-compositor-ended");
    std::cout << "[shape] whole window " << std::chrono::duration<double, std::milli>(unshaped - started).count()
              << " ms after the compositor's start ("
              << std::chrono::duration<double, std::milli>(unshaped - owned).count()
              << " ms after it held the selection); boxes again "
              << std::chrono::duration<double, std::milli>(reshaped - stopped).count() << " ms after its end"
              << std::endl;
    EXPECT_TRUE(run.run().child->running());
}

}  // namespace
}  // namespace hud
