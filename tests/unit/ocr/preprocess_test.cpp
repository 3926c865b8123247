#include "ocr/preprocess.h"

#include "drawn_decimals.h"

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

// A w x h box of one grey level with bands of "text" rows: each band
// [first, last] holds a few pixels at the given level, like the strokes of
// glyphs, so that most of each row stays background.
struct Band {
    uint32_t first, last;
    uint8_t level;
};
GrayImage box(uint32_t w, uint32_t h, uint8_t background, std::vector<Band> bands = {}) {
    GrayImage g{w, h, std::vector<uint8_t>(size_t(w) * h, background)};
    for (const auto& b : bands)
        for (uint32_t y = b.first; y <= b.last; ++y)
            for (uint32_t x = 1 + y % 3; x < w; x += 7) g.pixels[size_t(y) * w + x] = b.level;
    return g;
}

// The rules are shown with a target of 32 pixels a line and a margin of
// half a line; the engine's own scales are kNameScale and kAmountScale.
constexpr double kTarget = 32.0;
constexpr double kMargin = 0.5;

// Bold ink covering most of a box drawn tight around it.
GrayImage mostly_ink() {
    GrayImage g{30, 20, std::vector<uint8_t>(600, 40)};
    for (uint32_t y = 3; y <= 16; ++y)
        for (uint32_t x = 1; x <= 28; ++x) g.pixels[size_t(y) * 30 + x] = 240;
    return g;
}

TEST(TargetSize, EachLineOfTextBecomesTheTargetHeight) {
    struct Case {
        const char* name;
        GrayImage image;
        uint32_t lines;
        double want_line;
        ImageSize want;
    } cases[] = {
        {"text filling the box", box(100, 20, 40, {{0, 19, 240}}), 1, 20, {160, 32}},
        {"text in a tall box", box(100, 60, 40, {{20, 29, 240}}), 1, 10, {320, 192}},
        {"dark text on a light plate", box(100, 60, 220, {{20, 29, 15}}), 1, 10, {320, 192}},
        // From the top of the name to the foot of the stack, halved.
        {"two lines", box(100, 40, 40, {{5, 14, 240}, {21, 34, 240}}), 2, 15, {213, 85}},
        {"the same two lines read as one", box(100, 40, 40, {{5, 14, 240}, {21, 34, 240}}), 1, 30, {107, 43}},
        {"text already at the target", box(80, 50, 40, {{9, 40, 240}}), 1, 32, {80, 50}},
        {"a smaller image when the text is large", box(200, 80, 40, {{0, 63, 240}}), 1, 64, {100, 40}},
        // Anti-aliased rims at a quarter of the contrast do not count.
        {"faint rims around the strokes", box(100, 40, 40, {{9, 9, 90}, {10, 19, 240}, {20, 20, 90}}), 1, 10,
         {320, 128}},
        {"no text: the box's height stands in", box(100, 20, 40), 1, 20, {160, 32}},
        {"no text, two lines", box(100, 40, 40), 2, 20, {160, 64}},
        {"strokes too faint to be text", box(100, 20, 40, {{5, 8, 70}}), 1, 20, {160, 32}},
        // The background is the edge's colour, not the ink's.
        {"ink covering most of a tight box", mostly_ink(), 1, 14, {69, 46}},
        {"a lone thin line is enlarged at most eightfold", box(200, 20, 40, {{10, 10, 240}}), 1, 1, {1600, 160}},
        {"zero width", GrayImage{0, 20, {}}, 1, 0, {0, 0}},
        {"zero height", GrayImage{20, 0, {}}, 1, 0, {0, 0}},
        {"no lines", box(100, 20, 40, {{0, 19, 240}}), 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(text_line_height(c.image, c.lines), c.want_line);
        const ImageSize size = ocr_target_size(c.image, c.lines, kTarget);
        EXPECT_EQ(size.width, c.want.width);
        EXPECT_EQ(size.height, c.want.height);
    }
}

TEST(FrameText, TheTextGetsTheSameMarginInAnyBox) {
    struct Case {
        const char* name;
        GrayImage image;
        uint32_t lines;
        double margin_lines;
        uint32_t text_y;  // the text's first row; its strokes run from column 1 to 99
        uint32_t margin, want_w, want_h;
    } cases[] = {
        {"text in a tall box: the empty rows go", box(100, 60, 40, {{20, 29, 240}}), 1, 0.5, 20, 5, 109, 20},
        {"text filling the box: background is added", box(100, 20, 40, {{0, 19, 240}}), 1, 0.5, 0, 10, 119, 40},
        {"dark text on a light plate", box(100, 60, 220, {{20, 29, 15}}), 1, 0.5, 20, 5, 109, 20},
        {"two lines: half of one line's height", box(100, 40, 40, {{5, 14, 240}, {21, 34, 240}}), 2, 0.5, 5, 8,
         115, 46},
        {"no margin", box(100, 60, 40, {{20, 29, 240}}), 1, 0, 20, 0, 99, 10},
        {"a margin of two lines", box(100, 60, 40, {{20, 29, 240}}), 1, 2, 20, 20, 139, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GrayImage out = frame_text(c.image, c.lines, c.margin_lines);
        ASSERT_EQ(out.width, c.want_w);
        ASSERT_EQ(out.height, c.want_h);
        const uint8_t background = c.image.pixels[0];
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < out.width; ++x) {
                const int64_t sx = int64_t(x) + 1 - c.margin, sy = int64_t(y) + c.text_y - c.margin;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.image.width && sy < c.image.height;
                const uint8_t want = inside ? c.image.pixels[size_t(sy) * c.image.width + sx] : background;
                ASSERT_EQ(out.pixels[size_t(y) * out.width + x], want) << x << "," << y;
            }
    }
    // Without text the box comes back as it was.
    const GrayImage flat = box(100, 20, 40);
    EXPECT_EQ(frame_text(flat, 1, 0.5).pixels, flat.pixels);
    EXPECT_EQ(frame_text(flat, 1, 0.5).width, 100u);
    EXPECT_TRUE(frame_text(GrayImage{}, 1, 0.5).pixels.empty());
}

TEST(ScaleForOcr, FramedThenScaledToTheTarget) {
    struct Case {
        const char* name;
        GrayImage image;
        uint32_t lines;
        ImageSize want;
    } cases[] = {
        // 109 x 20 framed, a line of 10 rows: 3.2 times.
        {"text in a tall box", box(100, 60, 40, {{20, 29, 240}}), 1, {349, 64}},
        // 115 x 46 framed, lines of 15 rows: 2.133 times.
        {"two lines", box(100, 40, 40, {{5, 14, 240}, {21, 34, 240}}), 2, {245, 98}},
        {"no text: the box's height stands in", box(100, 20, 40), 1, {160, 32}},
        {"zero width", GrayImage{0, 20, {}}, 1, {0, 0}},
        {"zero height", GrayImage{20, 0, {}}, 1, {0, 0}},
        {"no lines", box(100, 20, 40, {{0, 19, 240}}), 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GrayImage out = scale_for_ocr(c.image, c.lines, kTarget, kMargin);
        EXPECT_EQ(out.width, c.want.width);
        EXPECT_EQ(out.height, c.want.height);
        EXPECT_EQ(out.pixels.size(), size_t(c.want.width) * c.want.height);
    }
}

TEST(ScaleForOcr, TextAlreadyAtTheTargetKeepsItsPixels) {
    // 32 rows of text with 16 pixels of felt on every side: nothing to do.
    GrayImage g{100, 64, std::vector<uint8_t>(6400, 40)};
    for (uint32_t y = 16; y <= 47; ++y)
        for (uint32_t x = 16; x <= 83; ++x)
            if ((x + y) % 5 == 0 || x == 16 || x == 83) g.pixels[size_t(y) * 100 + x] = 240;
    const GrayImage out = scale_for_ocr(g, 1, kTarget, kMargin);
    EXPECT_EQ(out.width, 100u);
    EXPECT_EQ(out.height, 64u);
    EXPECT_EQ(out.pixels, g.pixels);
}

TEST(PreprocessForOcr, GreyThenFramedAndScaledByTheLinesOfText) {
    // Light strokes in rows 4..13, columns 10..105, of a 120 x 30 felt-green box.
    CapturedFrame f = filled(120, 30, 31, 81, 48);
    for (uint32_t y = 4; y <= 13; ++y)
        for (uint32_t x = 10; x < 110; x += 5) std::fill_n(f.rgba.begin() + (size_t(y) * 120 + x) * 4, 3, 250);
    ASSERT_EQ(kAmountScale.line_height, 18.0);
    ASSERT_EQ(kAmountScale.margin_lines, 1.0);
    ASSERT_EQ(kNameScale.line_height, 20.0);
    ASSERT_EQ(kNameScale.margin_lines, 0.5);
    ASSERT_EQ(kNameSecondScale.line_height, 24.0);
    ASSERT_EQ(kNameSecondScale.margin_lines, 0.5);
    GrayImage one = preprocess_for_ocr(f);  // 116 x 30 framed, a line of 10 rows: 1.8 times
    EXPECT_EQ(one.width, 209u);
    EXPECT_EQ(one.height, 54u);
    GrayImage two = preprocess_for_ocr(f, 2, kNameScale);  // two lines of 5: 102 x 16 framed, 4 times
    EXPECT_EQ(two.width, 408u);
    EXPECT_EQ(two.height, 64u);
    GrayImage two_english = preprocess_for_ocr(f, 2, kNameSecondScale);  // the same framing, 4.8 times
    EXPECT_EQ(two_english.width, 490u);
    EXPECT_EQ(two_english.height, 77u);
    GrayImage second = preprocess_for_ocr(f, 1, kAmountSecondScale);  // 116 x 30 framed, 2.8 times
    EXPECT_EQ(second.width, 325u);
    EXPECT_EQ(second.height, 84u);
    GrayImage empty = preprocess_for_ocr(CapturedFrame{});
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 0u);
    EXPECT_TRUE(empty.pixels.empty());
    EXPECT_TRUE(preprocess_for_ocr(filled(0, 7, 1, 2, 3)).pixels.empty());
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

TEST(BlankTest, OnTheScaledImage) {
    auto with_text = [](uint8_t text) {
        CapturedFrame f = filled(170, 39, 31, 81, 48);  // gray 67
        for (uint32_t y = 12; y <= 26; ++y)
            for (uint32_t x = 20; x < 150; x += 4) std::fill_n(f.rgba.begin() + (size_t(y) * 170 + x) * 4, 3, text);
        return f;
    };
    struct Case {
        const char* name;
        CapturedFrame image;
        bool blank;
    } cases[] = {
        {"one flat colour", filled(170, 39, 31, 81, 48), true},
        {"light text on felt", with_text(250), false},
        {"text too faint to tell from the felt", with_text(90), true},
        {"an empty box", CapturedFrame{}, true},
        {"a box one pixel high", filled(170, 1, 200, 200, 200), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_blank(preprocess_for_ocr(c.image)), c.blank);
    }
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

// What shows through a see-through plate: `band` levels more in columns
// [band_x, band_x + band_w), `step` levels more from column step_x on.
struct Backdrop {
    uint32_t band_x = 0, band_w = 0;
    int band = 0;
    uint32_t step_x = 40;
    int step = 0;
};

// A plate as a client draws it: rows 0..11 a gradient from `top` to `bottom`
// with a name of grey `name` in rows 3..9 (columns 6..29), rows 12..23
// alternating 22 and 40 with a stack of grey `stack` in rows 15..21 (columns
// 8..25); a grey of -1 leaves the line out. The text is drawn over the
// backdrop.
GrayImage plate(int top, int bottom, int name, int stack, const Backdrop& b = {}) {
    GrayImage g{40, 24, std::vector<uint8_t>(40 * 24)};
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            int v = y < 12 ? top + (bottom - top) * int(y) / 11 : (y % 2 ? 40 : 22);
            if (x >= b.band_x && x < b.band_x + b.band_w) v += b.band;
            if (x >= b.step_x) v += b.step;
            if (name >= 0 && y >= 3 && y <= 9 && x >= 6 && x <= 29 && (x / 2) % 2 == 0) v = name;
            if (stack >= 0 && y >= 15 && y <= 21 && x >= 8 && x <= 25 && (x / 2) % 2 == 0) v = stack;
            g.pixels[y * 40 + x] = uint8_t(v);
        }
    return g;
}

// The rail's band (9 levels, three columns, one of them under a stroke) and
// the right third 20 levels lighter, inside the name; the lightest plate,
// whose name stands 8 to 30 levels above it, with a lighter strip at its
// left edge.
const Backdrop kBandAndStep{14, 3, 9, 27, 20};
const Backdrop kBandAndStrip{21, 4, 9, 0, 0};

// A plate whose name has one stroke (column 33) drawn down all but the first
// row of the upper half: lighter than its rows' ground there as a band is,
// but in one line only.
GrayImage tall_stroke_plate() {
    GrayImage g = plate(70, 45, 109, 113);
    for (uint32_t y = 1; y < 12; ++y) g.pixels[y * 40 + 33] = 109;
    return g;
}

TEST(LevelPlate, FindsTheLinesOfDimmedBrightAndAllInPlates) {
    struct Case {
        const char* name;
        GrayImage image;
        std::vector<std::pair<uint32_t, uint32_t>> bands;  // top, height
    } cases[] = {
        {"bright", plate(70, 30, 255, 200), {{3, 7}, {15, 7}}},
        {"dimmed, light gradient", plate(100, 75, 113, 113), {{3, 7}, {15, 7}}},
        {"dimmed, dark gradient", plate(75, 35, 113, 113), {{3, 7}, {15, 7}}},
        // pure red's grey, 54: too faint beside the white name to be a line
        {"all-in", plate(70, 30, 255, 54), {{3, 7}}},
        {"the stack alone legible", plate(100, 75, -1, 113), {{15, 7}}},
        {"see-through, band and step", plate(70, 45, 109, 113, kBandAndStep), {{3, 7}, {15, 7}}},
        {"see-through, the band alone", plate(70, 45, 105, 113, {18, 2, 9}), {{3, 7}, {15, 7}}},
        {"see-through, the stack alone legible", plate(70, 45, -1, 113, kBandAndStep), {{15, 7}}},
        {"a stroke drawn tall in its half is no backdrop", tall_stroke_plate(), {{1, 11}, {15, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LevelledPlate p = level_plate(c.image);
        ASSERT_TRUE(p.plate);
        EXPECT_TRUE(p.light_text);
        std::vector<std::pair<uint32_t, uint32_t>> bands;
        for (const auto& b : p.bands) bands.emplace_back(b.top, b.height);
        EXPECT_EQ(bands, c.bands);
    }
}

TEST(LevelPlate, AFlatGroundIsNoPlateEvenWhereTheTextFillsARow) {
    GrayImage g{30, 10, std::vector<uint8_t>(300, 31)};
    for (uint32_t x = 1; x < 29; ++x) g.pixels[4 * 30 + x] = 242;  // a bold crossbar all but fills row 4
    for (uint32_t y = 2; y < 8; ++y) g.pixels[y * 30 + 5] = 242;
    EXPECT_FALSE(level_plate(g).plate);
}

// The lightest see-through plate: a strip at its left edge lighter than the
// name, and the name only 11 to 21 levels above its own ground, its bold top
// row filling most of the row. Its top row still counts.
TEST(LevelPlate, FindsTheNameOfTheLightestSeeThroughPlate) {
    GrayImage g = plate(105, 83, 110, 113, kBandAndStrip);
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 5; ++x) g.pixels[y * 40 + x] = uint8_t(g.pixels[y * 40 + x] + 17);
    for (uint32_t x = 6; x <= 33; ++x) g.pixels[3 * 40 + x] = 110;
    const LevelledPlate p = level_plate(g);
    ASSERT_TRUE(p.plate);
    ASSERT_FALSE(p.bands.empty());
    EXPECT_EQ(p.bands.front().top, 3u);
    EXPECT_EQ(p.bands.front().height, 7u);
}

TEST(PlateLine, EachRowsGroundBecomesWhiteAndTheTextBlack) {
    const LevelledPlate p = level_plate(plate(100, 75, 113, 113));
    ASSERT_FALSE(p.bands.empty());
    // Unscaled (a line of 7 rows to 7 pixels, no margin), so the pixels are
    // the levelled ones: the name's pixels black on every row of the
    // gradient, its ground white, though the name stands 13 to 38 levels
    // above it.
    const GrayImage line = plate_line_for_ocr(p, p.bands.front(), OcrScale{7.0, 0.0});
    ASSERT_EQ(line.height, 7u);
    ASSERT_EQ(line.width, 22u);  // columns 8 to 29
    for (uint32_t y = 0; y < line.height; ++y) {
        EXPECT_EQ(line.pixels[y * line.width + 0], 0) << y;   // column 8: the name
        EXPECT_EQ(line.pixels[y * line.width + 2], 255) << y; // column 10: its ground
    }
}

// What shows through a see-through plate is ground: the band and the
// lighter third come out white, the strokes on them black.
TEST(PlateLine, TheBandAndTheStepBehindASeeThroughPlateBecomeWhite) {
    const LevelledPlate p = level_plate(plate(70, 45, 109, 113, kBandAndStep));
    ASSERT_FALSE(p.bands.empty());
    const GrayImage line = plate_line_for_ocr(p, p.bands.front(), OcrScale{7.0, 0.0});
    ASSERT_EQ(line.height, 7u);
    ASSERT_EQ(line.width, 22u);  // columns 8 to 29
    const struct {
        uint32_t column;
        int want;
    } columns[] = {{14, 255}, {15, 255}, {16, 0}, {18, 255}, {26, 255}, {27, 255}, {28, 0}, {29, 0}};
    for (uint32_t y = 0; y < line.height; ++y)
        for (const auto& c : columns) EXPECT_EQ(line.pixels[y * line.width + c.column - 8], c.want) << y << " " << c.column;
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

using test::one_point_two;

TEST(ShowsDecimalPoint, APointTouchingTheNextDigitIsSeenAndNoneIsInvented) {
    EXPECT_TRUE(shows_decimal_point(one_point_two(true)));
    EXPECT_FALSE(shows_decimal_point(one_point_two(false)));
}

// Where the point lies, with the glyphs on each side: a faint point a column
// from its neighbours (10 px) and one seen by its bright core alone (12 px).
TEST(FindDecimalPoint, GivesThePointsColumnsAndTheGlyphsBesideIt) {
    const struct {
        const char* name;
        GrayImage image;
        uint32_t x0, x1;
    } cases[] = {
        {"10 px", test::one_point_two_10px(), 11, 12},
        {"11 px", test::one_point_two_11px(), 12, 12},
        {"12 px, its rim on the 2", one_point_two(true), 14, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecimalPoint p = find_decimal_point(c.image);
        ASSERT_TRUE(p.found);
        EXPECT_EQ(p.x0, c.x0);
        EXPECT_EQ(p.x1, c.x1);
        EXPECT_EQ(p.glyphs_left, 1);
        EXPECT_EQ(p.glyphs_right, 1);
    }
    EXPECT_FALSE(find_decimal_point(one_point_two(false)).found);
    EXPECT_FALSE(find_decimal_point(GrayImage{}).found);
}

// The point moves gap columns right and the glyphs after it twice that, with
// the ground in between; nothing is lost or changed.
TEST(SpreadDecimalPoint, PutsGroundOnEitherSideOfThePoint) {
    const GrayImage g = test::one_point_two_10px();
    const DecimalPoint p = find_decimal_point(g);
    ASSERT_TRUE(p.found);
    const GrayImage s = spread_decimal_point(g, p, 2);
    ASSERT_EQ(s.width, g.width + 4);
    ASSERT_EQ(s.height, g.height);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x) {
            const uint32_t to = x < p.x0 ? x : x <= p.x1 ? x + 2 : x + 4;
            ASSERT_EQ(s.pixels[y * s.width + to], g.pixels[y * g.width + x]) << x << "," << y;
        }
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x : {p.x0, p.x0 + 1, p.x1 + 3, p.x1 + 4}) EXPECT_EQ(s.pixels[y * s.width + x], 67);
    // Without a point, or with one outside the image, the image is as it was.
    EXPECT_EQ(spread_decimal_point(g, DecimalPoint{}, 2).pixels, g.pixels);
    EXPECT_EQ(spread_decimal_point(g, DecimalPoint{true, 20, 30, 1, 1}, 2).pixels, g.pixels);
}

TEST(DarkOnWhite, TheGroundBecomesWhiteAndTheFurthestGreyBlack) {
    const GrayImage light{4, 3, {67, 67, 67, 67, 67, 255, 161, 67, 67, 67, 67, 67}};
    EXPECT_EQ(dark_on_white(light).pixels, (std::vector<uint8_t>{255, 255, 255, 255, 255, 0, 127, 255, 255, 255, 255, 255}));
    // Dark text on a light ground keeps its look.
    const GrayImage dark{3, 3, {200, 200, 200, 200, 0, 200, 200, 200, 200}};
    EXPECT_EQ(dark_on_white(dark).pixels, (std::vector<uint8_t>{255, 255, 255, 255, 0, 255, 255, 255, 255}));
    const GrayImage flat{2, 2, {90, 90, 90, 90}};
    EXPECT_EQ(dark_on_white(flat).pixels, flat.pixels);
}

}  // namespace
}  // namespace vm
