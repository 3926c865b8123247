// Bet typing on a desktop with a window manager, which owns minimising,
// maximising and the focus.

#include "fake_table/fake_table_process.h"
#include "platform/platform.h"
#include "screen_reader/bet_typing.h"
#include "screen_reader/capture_engine.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <unistd.h>

#include <tuple>

namespace vm {
namespace {

namespace fs = std::filesystem;
using test::FakeTableProcess;

auto fields(const platform::WindowInfo& w) {
    return std::tie(w.title, w.process_id, w.x, w.y, w.width, w.height, w.minimised, w.maximised, w.generation);
}

std::optional<platform::WindowInfo> listed(platform::WindowList& list, uint32_t id) {
    auto windows = list.list_windows();
    if (!windows) return std::nullopt;
    for (auto& w : *windows)
        if (w.id == id) return w;
    return std::nullopt;
}

// The window's entry in the whole list. The look-up of that one window (how
// a table follows its window) must say the same of it whenever the window
// stood still around it: the window manager may be changing it meanwhile.
std::optional<platform::WindowInfo> find(uint32_t id) {
    auto list = platform::create_window_list();
    if (!list) return std::nullopt;
    const auto before = listed(**list, id);
    auto one = (*list)->find_window(id);
    const auto after = listed(**list, id);
    EXPECT_TRUE(one);
    const bool still = before.has_value() == after.has_value() && (!before || fields(*before) == fields(*after));
    if (one && still) {
        EXPECT_EQ(one->has_value(), after.has_value());
        if (*one && after) {
            EXPECT_TRUE(fields(**one) == fields(*after)) << "the one window's look-up differs";
        }
    }
    return after;
}

// Polls the window list until the window satisfies the condition.
template <class Pred>
std::optional<platform::WindowInfo> wait_until(uint32_t id, Pred pred) {
    for (int i = 0; i < 1000; ++i) {
        if (auto w = find(id); w && pred(*w)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

class WithWindowManager : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(openbox_.ready()) << "openbox did not start"; }
    // The bet box's centre in a window of this size.
    static std::pair<int32_t, int32_t> box_centre(const platform::WindowInfo& w) {
        return {int32_t(0.50 * w.width), int32_t(0.90 * w.height)};
    }
    test::Openbox openbox_;
};

TEST_F(WithWindowManager, MinimisedTableIsRestoredThenTyped) {
    FakeTableProcess table({.title = "Table", .width = 800, .height = 500, .x = 50, .y = 50});
    ASSERT_TRUE(wait_until(table.window_id(), [](auto& w) { return !w.minimised; }));
    table.command("minimise");
    ASSERT_TRUE(wait_until(table.window_id(), [](auto& w) { return w.minimised; }));
    EXPECT_EQ(find(table.window_id())->x, -32000);
    EXPECT_EQ(find(table.window_id())->y, -32000);

    auto [x, y] = box_centre(*find(table.window_id()));
    auto r = type_bet_amount(table.pid(), table.window_id(), x, y, "8.75");
    ASSERT_TRUE(r) << r.error();
    const std::string st = table.state();
    EXPECT_EQ(st.rfind("state text=8.75 focused=1", 0), 0u) << st;
    if (HasFailure())
        for (auto& l : table.lines()) std::printf("table: %s\n", l.text.c_str());
    auto after = find(table.window_id());
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->minimised);
}

TEST_F(WithWindowManager, MaximisedTableStaysMaximised) {
    FakeTableProcess table({.title = "Table", .width = 800, .height = 500, .x = 50, .y = 50});
    // On top, holding the focus.
    FakeTableProcess other({.title = "Other", .width = 400, .height = 300, .x = 100, .y = 100});
    ASSERT_TRUE(wait_until(table.window_id(), [](auto& w) { return !w.minimised; }));
    // The fake reports a size only when it changes: a report after this
    // index is the maximised one.
    const std::size_t before = table.line_count();
    table.command("maximise");
    auto big = wait_until(table.window_id(), [](auto& w) { return w.maximised && w.width > 800; });
    ASSERT_TRUE(big);
    ASSERT_TRUE(table.wait_for("size ", before));

    auto [x, y] = box_centre(*big);
    auto r = type_bet_amount(table.pid(), table.window_id(), x, y, "150");
    ASSERT_TRUE(r) << r.error();
    const std::string st = table.state();
    EXPECT_EQ(st.rfind("state text=150 focused=1", 0), 0u) << st;
    auto after = find(table.window_id());
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->maximised);
    EXPECT_EQ(after->width, big->width);
    EXPECT_EQ(other.state().rfind("state text=999 focused=0", 0), 0u);
}

TEST_F(WithWindowManager, CaptureIsTheTableWithoutItsFrame) {
    FakeTableProcess table({.title = "Table", .width = 640, .height = 400, .x = 50, .y = 50});
    ASSERT_TRUE(wait_until(table.window_id(), [](auto& w) { return !w.minimised; }));
    table.command("text 0.1 0.1 24 Alice");
    FakeTableProcess cover({.title = "Cover", .width = 300, .height = 200, .x = 150, .y = 120});
    cover.command("background ff0000");
    ::testing::internal::CaptureStdout();
    auto engine = create_capture_engine(table.window_id(), table.pid());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine) << engine.error();
    Result<CapturedFrame> frame = capture_frame(**engine);
    for (int i = 0; i < 200 && !frame; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame = capture_frame(**engine);
    }
    ASSERT_TRUE(frame) << frame.error();
    const std::string path = (fs::temp_directory_path() / ("wm_drawn_" + std::to_string(getpid()) + ".ppm")).string();
    table.command("dump " + path);
    auto drawn = test::read_ppm(path);
    fs::remove(path);
    ASSERT_EQ(frame->width, uint32_t(drawn.width));
    ASSERT_EQ(frame->height, uint32_t(drawn.height));
    size_t diff = 0;
    for (size_t i = 0; i < size_t(drawn.width) * drawn.height; ++i)
        for (int c = 0; c < 3; ++c) diff += frame->rgba[i * 4 + c] != drawn.rgb[i * 3 + c];
    EXPECT_EQ(diff, 0u);
}

// A still table minimised gives no frame from the moment the list says so
// (its old pixels would read as a table still in play), and its own again
// once restored.
TEST_F(WithWindowManager, AStillTableMinimisedGivesNoFrameUntilRestored) {
    FakeTableProcess table({.title = "Table", .width = 640, .height = 400, .x = 50, .y = 50});
    ASSERT_TRUE(wait_until(table.window_id(), [](auto& w) { return !w.minimised; }));
    table.command("text 0.1 0.1 24 Alice");
    ::testing::internal::CaptureStdout();
    auto engine = create_capture_engine(table.window_id(), table.pid());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine) << engine.error();
    auto shown = [&] {
        Result<CapturedFrame> frame = capture_frame(**engine);
        for (int i = 0; i < 200 && !frame; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            frame = capture_frame(**engine);
        }
        return frame;
    };
    auto before = shown();
    ASSERT_TRUE(before) << before.error();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(capture_frame(**engine));

    table.command("minimise");
    ASSERT_TRUE(wait_until(table.window_id(), [](auto& w) { return w.minimised; }));
    // Well within the second after which a still window is asked about anyway.
    Result<CapturedFrame> hidden = capture_frame(**engine);
    for (int i = 0; i < 20 && hidden; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hidden = capture_frame(**engine);
    }
    ASSERT_FALSE(hidden);
    EXPECT_EQ(hidden.error(), "Failed to get frame: the window is not shown");

    // Redrawn in answer to its exposure, a moment after it is mapped.
    table.command("restore");
    Result<CapturedFrame> after = shown();
    for (int i = 0; i < 200 && (!after || after->rgba != before->rgba); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = capture_frame(**engine);
    }
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->rgba, before->rgba);
}

}  // namespace
}  // namespace vm
