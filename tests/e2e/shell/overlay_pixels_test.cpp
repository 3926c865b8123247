// An overlay's shape and input shield in desktop pixels whatever scale the
// toolkit applies: each ratio runs in a process of its own (the toolkit
// takes its scale once), the window placed in the server's pixels, what the
// page draws given in desktop pixels and read back from the server.
#include "e2e_support.h"
#include "shell/drawn_area.h"
#include "shell/input_shield.h"
#include "shell/window_shape.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <string>
#include <thread>

namespace vm {
namespace {

constexpr const char* kChildRatio = "VM_OVERLAY_PIXELS_RATIO";

xcb_connection_t* toolkit_connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QRect server_geometry(xcb_window_t w) {
    xcb_connection_t* c = toolkit_connection();
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g) return {};
    const QRect r(g->x, g->y, g->width, g->height);
    std::free(g);
    return r;
}

std::vector<DrawnRect> bounding_shape(xcb_window_t w) {
    xcb_connection_t* c = toolkit_connection();
    std::vector<DrawnRect> out;
    auto* reply = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (!reply) return out;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
    std::free(reply);
    // The server keeps them in bands, top to bottom.
    std::sort(out.begin(), out.end(), [](const DrawnRect& a, const DrawnRect& b) {
        return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
    });
    return out;
}

// The sibling just below the window in the root's stacking order.
xcb_window_t window_below(xcb_window_t w) {
    xcb_connection_t* c = toolkit_connection();
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root), nullptr);
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    xcb_window_t below = 0;
    for (int i = 1; i < xcb_query_tree_children_length(tree); ++i)
        if (children[i] == w) below = children[i - 1];
    std::free(tree);
    return below;
}

void place_natively(xcb_window_t w, int x, int y, int width, int height) {
    xcb_connection_t* c = toolkit_connection();
    const uint32_t values[] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
    xcb_configure_window(c, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
    settle();
}

// Runs in the child: the toolkit at the ratio of the environment.
TEST(OverlayPixelsAtThisRatio, ShapeAndShieldAreTheServersPixels) {
    const char* ratio_text = std::getenv(kChildRatio);
    if (!ratio_text) GTEST_SKIP() << "run by OverlayPixels for each ratio";
    const double ratio = std::stod(ratio_text);
    static int argc = 1;
    static char name[] = "overlay_pixels_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QWidget overlay;
    overlay.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::Tool);
    overlay.resize(400, 300);
    overlay.show();
    settle();
    QWindow& window = *overlay.windowHandle();
    ASSERT_DOUBLE_EQ(window.devicePixelRatio(), ratio) << "the toolkit does not scale as the case wants";
    const auto id = static_cast<xcb_window_t>(window.winId());

    // A table's inside at (101, 76), 1000 x 700 desktop pixels: no size in
    // the toolkit's units gives that at 1.5.
    place_natively(id, 101, 76, 1000, 700);
    ASSERT_EQ(desktop_geometry(window), QRect(101, 76, 1000, 700));

    // The page's boxes in desktop pixels, one across the right edge, one
    // outside; the shape holds exactly their parts inside the window.
    const std::vector<DrawnRect> drawn = {{120, 35, 55, 40}, {955, 600, 80, 30}, {1001, 10, 20, 20}};
    auto shape_for = [&](const QRect& g) {
        std::vector<QRect> rects;
        for (const DrawnRect& r : clip_drawn_rects(drawn, g.width(), g.height())) rects.emplace_back(r.x, r.y, r.width, r.height);
        set_window_shape(window, rects);
        settle();
        return bounding_shape(id);
    };
    EXPECT_EQ(shape_for(*desktop_geometry(window)), (std::vector<DrawnRect>{{120, 35, 55, 40}, {955, 600, 45, 30}}));

    // The shield lies on the window's rectangle just below it, and follows.
    {
        InputShield shield(window);
        settle();
        const xcb_window_t below = window_below(id);
        ASSERT_NE(below, 0u);
        EXPECT_EQ(server_geometry(below), QRect(101, 76, 1000, 700));
        place_natively(id, 333, 222, 1100, 640);
        shield.follow();
        settle();
        EXPECT_EQ(server_geometry(below), QRect(333, 222, 1100, 640));
        EXPECT_EQ(window_below(id), below);
    }

    // Grown, the window shows the box the old edge cut.
    EXPECT_EQ(shape_for(*desktop_geometry(window)),
              (std::vector<DrawnRect>{{120, 35, 55, 40}, {955, 600, 80, 30}, {1001, 10, 20, 20}}));
    set_window_shape(window, {});
    settle();
    EXPECT_EQ(bounding_shape(id), std::vector<DrawnRect>{});
    clear_window_shape(window);
    settle();
    EXPECT_EQ(bounding_shape(id), (std::vector<DrawnRect>{{0, 0, 1100, 640}}));
}

class OverlayPixels : public ::testing::TestWithParam<double> {};

TEST_P(OverlayPixels, DesktopPixelsInDesktopPixelsOut) {
    e2e::Xvfb display("1600x1200x24");
    e2e::TempFolder folder;
    const std::string ratio = std::to_string(GetParam());
    e2e::Child child({"/proc/self/exe", "--gtest_filter=OverlayPixelsAtThisRatio.*"},
                     {{"DISPLAY", display.display()},
                      {"QT_QPA_PLATFORM", "xcb"},
                      {"QT_SCALE_FACTOR", ratio},
                      {"QT_ENABLE_HIGHDPI_SCALING", std::nullopt},
                      {kChildRatio, ratio},
                      {"XDG_RUNTIME_DIR", folder.path().string()}},
                     folder.path(), folder.path() / "out.txt", folder.path() / "err.txt");
    const auto exit = child.wait_for_exit(std::chrono::seconds(60));
    const std::string out = e2e::read_file(folder.path() / "out.txt") + e2e::read_file(folder.path() / "err.txt");
    ASSERT_TRUE(exit) << out;
    EXPECT_TRUE(exit->exited && exit->code == 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Ratios, OverlayPixels, ::testing::Values(1.0, 1.25, 1.5, 2.0),
                         [](const auto& info) { return "x" + std::to_string(int(info.param * 100)); });

}  // namespace
}  // namespace vm
