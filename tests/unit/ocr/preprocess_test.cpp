#include "ocr/preprocess.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

CapturedFrame filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    CapturedFrame f{w, h, {}};
    for (size_t i = 0; i < size_t(w) * h; ++i) f.rgba.insert(f.rgba.end(), {r, g, b, 255});
    return f;
}

// Each pixel's own position in its R and G bytes, so a crop shows where it came from.
CapturedFrame numbered(uint32_t w, uint32_t h) {
    CapturedFrame f{w, h, {}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) f.rgba.insert(f.rgba.end(), {uint8_t(x), uint8_t(y), 0, 255});
    return f;
}

TEST(CropRegion, CutsTheRegionToTheImage) {
    struct Case {
        const char* name;
        uint32_t x, y, w, h;
        uint32_t want_x, want_y, want_w, want_h;
    } cases[] = {
        {"inside", 2, 3, 4, 5, 2, 3, 4, 5},
        {"the whole image", 0, 0, 20, 10, 0, 0, 20, 10},
        {"past the right edge", 15, 1, 10, 2, 15, 1, 5, 2},
        {"past the bottom edge", 1, 8, 2, 10, 1, 8, 2, 2},
        {"wholly right of the image", 25, 0, 5, 5, 20, 0, 0, 5},
        {"wholly below the image", 0, 30, 5, 5, 0, 10, 5, 0},
        {"starting on the right edge", 20, 0, 5, 5, 20, 0, 0, 5},
        {"huge width and height", 3, 4, UINT32_MAX, UINT32_MAX, 3, 4, 17, 6},
        {"zero size", 5, 5, 0, 0, 5, 5, 0, 0},
    };
    const CapturedFrame image = numbered(20, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedFrame out = crop_region(image, c.x, c.y, c.w, c.h);
        ASSERT_EQ(out.width, c.want_w);
        ASSERT_EQ(out.height, c.want_h);
        ASSERT_EQ(out.rgba.size(), size_t(c.want_w) * c.want_h * 4);
        if (c.want_w && c.want_h) {
            EXPECT_EQ(out.rgba[0], c.want_x);
            EXPECT_EQ(out.rgba[1], c.want_y);
            const size_t last = out.rgba.size() - 4;
            EXPECT_EQ(out.rgba[last], c.want_x + c.want_w - 1);
            EXPECT_EQ(out.rgba[last + 1], c.want_y + c.want_h - 1);
        }
    }
}

TEST(Grayscale, WeighsTheChannelsAndTruncates) {
    struct Case {
        uint8_t r, g, b, a;
        uint8_t want;
    } cases[] = {
        {0, 0, 0, 255, 0},      {255, 255, 255, 0, 255},  // alpha plays no part
        {255, 0, 0, 255, 54},   // 54.213
        {0, 255, 0, 255, 182},  // 182.376
        {0, 0, 255, 255, 18},   // 18.411
        {31, 81, 48, 255, 67},  // 67.9874: truncated, not rounded
        {1, 1, 1, 255, 1},      {100, 100, 100, 7, 100},
    };
    for (const auto& c : cases) {
        CapturedFrame f{1, 1, {c.r, c.g, c.b, c.a}};
        GrayImage g = to_grayscale(f);
        ASSERT_EQ(g.pixels.size(), 1u);
        EXPECT_EQ(g.pixels[0], c.want) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(ScaledHeight, SinglePrecisionThenTruncation) {
    struct Case {
        uint32_t w, h, want;
    } cases[] = {
        {100, 20, 100}, {333, 20, 30}, {500, 37, 37}, {1000, 700, 350}, {3, 1, 166},
        {0, 20, 0},     {20, 0, 0},    {1, UINT32_MAX, UINT32_MAX},       {499, 1, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(scaled_height(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(Lanczos3Resize, KeepsSizeFlatnessAndEdges) {
    GrayImage src{100, 20, std::vector<uint8_t>(2000)};
    for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = uint8_t(i * 37 % 251);

    GrayImage same = lanczos3_resize(src, 100, 20);
    EXPECT_EQ(same.pixels, src.pixels);

    // A flat image stays flat at any size, up or down.
    GrayImage flat{37, 11, std::vector<uint8_t>(37 * 11, 77)};
    for (auto [w, h] : {std::pair{500u, 148u}, {5u, 2u}, {500u, 1u}}) {
        GrayImage out = lanczos3_resize(flat, w, h);
        ASSERT_EQ(out.pixels.size(), size_t(w) * h);
        for (uint8_t v : out.pixels) ASSERT_EQ(v, 77);
    }

    // A sharp edge stays in place and overshoot is clamped to bytes.
    GrayImage edge{10, 1, {0, 0, 0, 0, 0, 255, 255, 255, 255, 255}};
    GrayImage up = lanczos3_resize(edge, 500, 1);
    EXPECT_EQ(up.pixels.front(), 0);
    EXPECT_EQ(up.pixels.back(), 255);
    EXPECT_LT(up.pixels[240], 128);
    EXPECT_GT(up.pixels[260], 128);

    GrayImage empty{0, 5, {}};
    GrayImage out = lanczos3_resize(empty, 500, 0);
    EXPECT_EQ(out.width, 500u);
    EXPECT_EQ(out.height, 0u);
    EXPECT_TRUE(out.pixels.empty());
}

TEST(PreprocessForOcr, GivesFiveHundredPixelsOfWidth) {
    GrayImage a = preprocess_for_ocr(filled(100, 20, 10, 10, 10));
    EXPECT_EQ(a.width, 500u);
    EXPECT_EQ(a.height, 100u);
    EXPECT_EQ(a.pixels.size(), 50000u);
    GrayImage b = preprocess_for_ocr(filled(333, 20, 10, 10, 10));
    EXPECT_EQ(b.height, 30u);
    GrayImage c = preprocess_for_ocr(CapturedFrame{});
    EXPECT_EQ(c.width, 500u);
    EXPECT_EQ(c.height, 0u);
}

TEST(BlankTest, VarianceBelowThreeHundred) {
    // A quarter of the pixels at v, the rest 0: variance 3 v^2 / 16, which
    // is exactly 300 for v = 40.
    auto quarter = [](uint8_t v) {
        GrayImage g{500, 100, std::vector<uint8_t>(50000, 0)};
        for (size_t i = 0; i < g.pixels.size(); i += 4) g.pixels[i] = v;
        return g;
    };
    EXPECT_FALSE(is_blank(quarter(40)));
    EXPECT_TRUE(is_blank(quarter(39)));
    EXPECT_TRUE(is_blank(GrayImage{500, 3, std::vector<uint8_t>(1500, 200)}));
    EXPECT_TRUE(is_blank(GrayImage{500, 0, {}}));
}

}  // namespace
}  // namespace vm
