#include "platform/fake/fake_platform.h"
#include "screen_reader/capture_engine.h"

#include <gtest/gtest.h>

#include <thread>

namespace vm {
namespace {

using platform::SurfaceView;
using platform::fake::FakeDesktop;
using platform::fake::FakeSurface;

// A surface whose pixel (x, y) is B=x, G=y, R=7, A=9, padded to `pitch`
// bytes a row with 0xEE.
FakeSurface surface(uint32_t w, uint32_t h, size_t pitch, bool opaque) {
    FakeSurface s{w, h, pitch, std::vector<uint8_t>(pitch * h, 0xEE), opaque};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &s.bgra[y * pitch + x * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
            p[3] = 9;
        }
    return s;
}

TEST(FrameFromSurface, ConvertsRowsToRgbaWithoutPadding) {
    for (size_t pitch : {12u, 16u, 64u}) {
        for (bool opaque : {false, true}) {
            FakeSurface s = surface(3, 2, pitch, opaque);
            SurfaceView v{s.bgra.data(), 3, 2, pitch, s.bgra.size(), opaque};
            auto f = frame_from_surface(v);
            ASSERT_TRUE(f) << f.error();
            const uint8_t a = opaque ? 255 : 9;
            EXPECT_EQ(f->rgba, (std::vector<uint8_t>{7, 0, 0, a, 7, 0, 1, a, 7, 0, 2, a,  //
                                                     7, 1, 0, a, 7, 1, 1, a, 7, 1, 2, a}))
                << "pitch " << pitch;
        }
    }
}

TEST(FrameFromSurface, RefusesSurfacesTooSmallForTheirSize) {
    std::vector<uint8_t> bytes(40);
    struct Case {
        const char* name;
        SurfaceView view;
    } cases[] = {
        {"pitch below width * 4", {bytes.data(), 3, 2, 8, bytes.size(), true}},
        {"fewer bytes than the rows", {bytes.data(), 3, 4, 12, bytes.size(), true}},
        {"no data", {nullptr, 3, 2, 12, 24, true}},
        {"a size whose byte count overflows", {bytes.data(), 0xffffffffu, 0xffffffffu, 0, 0, true}},
    };
    for (const auto& c : cases) {
        auto f = frame_from_surface(c.view);
        ASSERT_FALSE(f) << c.name;
        EXPECT_EQ(f.error(), "Failed to create image buffer") << c.name;
    }
    SurfaceView empty{nullptr, 0, 0, 0, 0, true};
    auto f = frame_from_surface(empty);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->rgba.empty());
}

struct CaptureEngineTest : ::testing::Test {
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    CapturePlatform platform{[this] { return desktop->window_list(); },
                             [this](uint32_t id) { return desktop->window_capture(id); }};
    void SetUp() override {
        desktop->windows = {{11, "Table A", 500, 0, 0, 4, 2}, {22, "Table B", 500, 10, 10, 2, 2}};
        desktop->images[11] = surface(4, 2, 16, true);
        desktop->images[22] = surface(2, 2, 8, true);
    }
};

TEST_F(CaptureEngineTest, EachEngineCapturesItsOwnWindow) {
    ::testing::internal::CaptureStdout();
    auto a = create_capture_engine(11, 500, platform);
    auto b = create_capture_engine(22, 500, platform);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Borderless capture not supported on this Windows version\n"
              "Borderless capture not supported on this Windows version\n");
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)->window_id(), 11u);
    EXPECT_EQ(capture_frame(**a)->width, 4u);
    EXPECT_EQ(capture_frame(**b)->width, 2u);
}

TEST_F(CaptureEngineTest, CreationAndCaptureErrors) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(create_capture_engine(33, 777, platform).error(),
              "Failed to create capture engine: Window not found for PID 777");
    desktop->failures["list"] = "no display";
    EXPECT_EQ(create_capture_engine(11, 500, platform).error(),
              "Failed to create capture engine: Window not found for PID 500");
    desktop->failures.clear();
    desktop->failures["capture"] = "The display has no Composite extension 0.2";
    EXPECT_EQ(create_capture_engine(11, 500, platform).error(),
              "Failed to create capture engine: The display has no Composite extension 0.2");
    desktop->failures.clear();

    auto engine = create_capture_engine(11, 500, platform);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine);
    desktop->failures["grab"] = "no frame yet";
    EXPECT_EQ(capture_frame(**engine).error(), "Failed to get frame: no frame yet");
    // The engine stays usable.
    desktop->failures.clear();
    EXPECT_TRUE(capture_frame(**engine));
}

TEST_F(CaptureEngineTest, ConcurrentCapturesEachGetAWholeFrame) {
    ::testing::internal::CaptureStdout();
    auto engine = create_capture_engine(11, 500, platform);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine);
    const auto expected = capture_frame(**engine)->rgba;
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto f = capture_frame(**engine);
                if (!f || f->rgba != expected) ++bad;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// A frame handed out stays as it was while its holder reads it, though the
// engine reuses its buffer for the next grab when no one holds it.
TEST_F(CaptureEngineTest, AHeldFrameKeepsItsPixelsThroughLaterGrabs) {
    ::testing::internal::CaptureStdout();
    auto engine = create_capture_engine(11, 500, platform);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine);
    auto held = capture_shared_frame(**engine);
    ASSERT_TRUE(held);
    const std::vector<uint8_t> before = (*held)->rgba;
    for (uint8_t red : {40, 41, 42}) {
        {
            std::lock_guard lock(desktop->mutex);
            for (size_t i = 2; i < desktop->images[11].bgra.size(); i += 4) desktop->images[11].bgra[i] = red;
        }
        auto next = capture_shared_frame(**engine);
        ASSERT_TRUE(next);
        EXPECT_EQ((*next)->rgba[0], red);
        EXPECT_EQ(capture_frame(**engine)->rgba, (*next)->rgba);
    }
    EXPECT_EQ((*held)->rgba, before);
}

// A platform that reports its window not drawn on after the first grab.
class StillCapture final : public platform::WindowCapture {
public:
    explicit StillCapture(FakeSurface s) : s_(std::move(s)) {}
    Result<SurfaceView> grab() override {
        SurfaceView v{s_.bgra.data(), s_.width, s_.height, s_.row_pitch, s_.bgra.size(), s_.opaque};
        v.unchanged = grabs_++ > 0;
        return v;
    }

private:
    FakeSurface s_;
    int grabs_ = 0;
};

TEST(CaptureEngineStill, AnUndrawnWindowGivesTheSameFrameAgain) {
    CaptureEngine engine(1, 1, std::make_unique<StillCapture>(surface(4, 2, 16, true)));
    auto first = capture_shared_frame(engine);
    auto second = capture_shared_frame(engine);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(capture_frame(engine)->rgba, (*first)->rgba);
}

}  // namespace
}  // namespace vm
