#include "fake_table/fake_table_process.h"
#include "platform/platform.h"
#include "platform/x11/capture_hooks.h"
#include "screen_reader/capture_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <tuple>

namespace vm {
namespace {

using test::FakeTableProcess;

// Pixels of the frame that differ from what the fake drew.
size_t differing_pixels(const CapturedFrame& f, const test::RgbImage& drawn) {
    EXPECT_EQ(f.width, uint32_t(drawn.width));
    EXPECT_EQ(f.height, uint32_t(drawn.height));
    if (f.width != uint32_t(drawn.width) || f.height != uint32_t(drawn.height)) return SIZE_MAX;
    size_t diff = 0;
    for (size_t i = 0; i < size_t(f.width) * f.height; ++i) {
        const uint8_t* c = &f.rgba[i * 4];
        const uint8_t* d = &drawn.rgb[i * 3];
        if (c[0] != d[0] || c[1] != d[1] || c[2] != d[2] || c[3] != 255) ++diff;
    }
    return diff;
}

// A new capture has no frame until the window has drawn into it.
Result<CapturedFrame> first_frame(CaptureEngine& engine) {
    for (int i = 0;; ++i) {
        auto f = capture_frame(engine);
        if (f || i == 200 || f.error() != "Failed to get frame: no frame yet") return f;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string temp_file(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()) + ".ppm")).string();
}

TEST(WindowCapture, CoveredAndOffScreenTablesShowTheirOwnPixels) {
    struct Case {
        const char* name;
        int x, y;
    } cases[] = {{"covered in part", 0, 0}, {"partly off the screen", 1000, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTableProcess table({.title = "Table One", .x = c.x, .y = c.y});
        table.command("text 0.1 0.1 24 Alice");
        table.command("text 0.1 0.15 20 $12.50");
        table.command("text 0.45 0.45 28 Pot: $45.00");
        // A second window over the middle of the table, in another colour.
        FakeTableProcess cover({.title = "Cover", .width = 400, .height = 300, .x = c.x + 300, .y = c.y + 200});
        cover.command("background ff0000");

        auto engine = create_capture_engine(table.window_id(), table.pid());
        ASSERT_TRUE(engine) << engine.error();
        auto frame = first_frame(**engine);
        ASSERT_TRUE(frame) << frame.error();

        const std::string path = temp_file("drawn");
        table.command("dump " + path);
        auto drawn = test::read_ppm(path);
        std::filesystem::remove(path);
        EXPECT_EQ(differing_pixels(*frame, drawn), 0u);
        // The middle, under the cover, is the table's green, not red.
        const uint8_t* mid = &frame->rgba[(size_t(350) * 1000 + 500) * 4];
        EXPECT_EQ(mid[0], 0x1f);
        EXPECT_EQ(mid[1], 0x51);
    }
}

TEST(WindowCapture, TwoTablesEachReadTheirOwnWindow) {
    FakeTableProcess one({.title = "Table One", .width = 300, .height = 200});
    FakeTableProcess two({.title = "Table Two", .width = 300, .height = 200, .x = 50, .y = 50});
    two.command("background 0000ff");
    auto e1 = create_capture_engine(one.window_id(), one.pid());
    auto e2 = create_capture_engine(two.window_id(), two.pid());
    ASSERT_TRUE(e1 && e2);
    auto f1 = first_frame(**e1);
    auto f2 = first_frame(**e2);
    ASSERT_TRUE(f1 && f2);
    EXPECT_EQ(f1->rgba[2], 0x30);  // green table's blue channel
    EXPECT_EQ(f2->rgba[2], 0xff);
}

TEST(WindowCapture, FramesFollowTheWindowAndFailWhenItIsGone) {
    auto table = std::make_unique<FakeTableProcess>(
        FakeTableProcess::Options{.title = "Table", .width = 320, .height = 240, .x = 10, .y = 10});
    auto engine = create_capture_engine(table->window_id(), table->pid());
    ASSERT_TRUE(engine) << engine.error();
    for (int i = 0; i < 3; ++i) {
        auto f = first_frame(**engine);
        ASSERT_TRUE(f) << f.error();
        EXPECT_EQ(f->width, 320u);
        EXPECT_EQ(f->height, 240u);
        EXPECT_EQ(f->rgba.size(), 320u * 240 * 4);
    }
    table.reset();
    auto gone = capture_frame(**engine);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().rfind("Failed to get frame: ", 0), 0u) << gone.error();
}

// A grab shows everything drawn before it, whether the window changed
// since the grab before or not; a window that was not drawn on gives the
// same frame again.
TEST(WindowCapture, EachGrabShowsWhatWasDrawnBeforeIt) {
    FakeTableProcess table({.title = "Table", .width = 400, .height = 300});
    auto engine = create_capture_engine(table.window_id(), table.pid());
    ASSERT_TRUE(engine) << engine.error();
    auto still = first_frame(**engine);
    ASSERT_TRUE(still) << still.error();
    for (int i = 0; i < 3; ++i) {
        auto again = capture_frame(**engine);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->rgba, still->rgba);
    }
    const std::string path = temp_file("changed");
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        table.command("text 0.1 " + std::to_string(0.1 + 0.04 * (i % 10)) + " 20 $" + std::to_string(i) + ".00");
        if (i % 4 == 3) table.command("background " + std::string(i % 8 == 3 ? "0000ff" : "1f5130"));
        auto frame = capture_frame(**engine);
        ASSERT_TRUE(frame) << frame.error();
        table.command("dump " + path);
        EXPECT_EQ(differing_pixels(*frame, test::read_ppm(path)), 0u);
    }
    std::filesystem::remove(path);
}

// A window that stood still is looked at without asking the server; one
// resized since is seen in its new size by the next grab, not a second on.
TEST(WindowCapture, AStillWindowResizedShowsItsNewSizeAtOnce) {
    FakeTableProcess table({.title = "Table", .width = 400, .height = 300});
    auto engine = create_capture_engine(table.window_id(), table.pid());
    ASSERT_TRUE(engine) << engine.error();
    ASSERT_TRUE(first_frame(**engine));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(capture_frame(**engine));
    for (auto [w, h] : {std::pair{500u, 350u}, std::pair{300u, 200u}}) {
        table.command("resize " + std::to_string(w) + " " + std::to_string(h));
        auto frame = capture_frame(**engine);
        ASSERT_TRUE(frame) << frame.error();
        EXPECT_EQ(frame->width, w);
        EXPECT_EQ(frame->height, h);
    }
}

// A shared-memory grab that fails (a resize racing it) costs that grab
// alone: the next goes through shared memory again. Three failures in a
// row at one size turn it off for the table.
TEST(WindowCapture, AFailedSharedMemoryGrabIsTriedAgainAtTheNext) {
    FakeTableProcess table({.title = "Table", .width = 400, .height = 300});
    auto engine = create_capture_engine(table.window_id(), table.pid());
    ASSERT_TRUE(engine) << engine.error();
    ASSERT_TRUE(first_frame(**engine));
    const std::string path = temp_file("shm");
    int drawn = 0;
    // One changed frame; which way its pixels came.
    auto grab = [&] {
        table.command("text 0.1 0.3 20 $" + std::to_string(++drawn) + ".00");
        const auto before = platform::x11::grab_counts();
        auto frame = capture_frame(**engine);
        EXPECT_TRUE(frame) << frame.error();
        table.command("dump " + path);
        if (frame) {
            EXPECT_EQ(differing_pixels(*frame, test::read_ppm(path)), 0u);
        }
        const auto after = platform::x11::grab_counts();
        EXPECT_EQ(after.shared_memory - before.shared_memory + after.socket - before.socket, 1u);
        return after.shared_memory > before.shared_memory ? "shared memory" : "socket";
    };
    EXPECT_STREQ(grab(), "shared memory");
    platform::x11::fail_shared_memory_grabs(1);
    EXPECT_STREQ(grab(), "socket");
    EXPECT_STREQ(grab(), "shared memory");
    EXPECT_STREQ(grab(), "shared memory");

    platform::x11::fail_shared_memory_grabs(3);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(grab(), "socket");
    platform::x11::fail_shared_memory_grabs(0);
    EXPECT_STREQ(grab(), "socket");  // off for this table
    std::filesystem::remove(path);
}

TEST(WindowCapture, UnknownWindowIsNotFound) {
    auto engine = create_capture_engine(0x7fffff0, 4242);
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error(), "Failed to create capture engine: Window not found for PID 4242");
}

TEST(WindowList, ListsTheTableWithTitleProcessAndRectangle) {
    FakeTableProcess table(
        {.title = "NL Hold'em $0.05/$0.10 — Table ☘", .width = 640, .height = 480, .x = 100, .y = 50});
    auto list = platform::create_window_list();
    ASSERT_TRUE(list) << list.error();
    auto windows = (*list)->list_windows();
    ASSERT_TRUE(windows) << windows.error();
    auto it = std::find_if(windows->begin(), windows->end(), [&](auto& w) { return w.id == table.window_id(); });
    ASSERT_NE(it, windows->end());
    EXPECT_EQ(it->title, "NL Hold'em $0.05/$0.10 — Table ☘");
    EXPECT_EQ(it->process_id, table.pid());
    EXPECT_EQ(it->x, 100);
    EXPECT_EQ(it->y, 50);
    EXPECT_EQ(it->width, 640);
    EXPECT_EQ(it->height, 480);
    EXPECT_FALSE(it->minimised);

    // The one window's look-up gives the same entry; windows the list leaves
    // out (an identifier no window bears) give none.
    auto one = (*list)->find_window(table.window_id());
    ASSERT_TRUE(one && *one);
    EXPECT_EQ(std::tie((*one)->title, (*one)->process_id, (*one)->x, (*one)->y, (*one)->width, (*one)->height,
                       (*one)->generation),
              std::tie(it->title, it->process_id, it->x, it->y, it->width, it->height, it->generation));
    for (uint32_t id : {0u, 0x7fffff0u}) {
        auto none = (*list)->find_window(id);
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none) << id;
    }
}

}  // namespace
}  // namespace vm
