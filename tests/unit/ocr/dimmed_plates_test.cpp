// Names on dimmed plates as real screens show them, read by the recogniser
// itself: each box is the ground of a plate (fake_table/plate_look.h) with a
// name and a stack laid over it as Xft draws them (drawn_names.h).

#include "fake_table/plate_look.h"
#include "hud/table/hud_table.h"
#include "ocr/ocr_engine.h"
#include "ocr/preprocess.h"

#include "drawn_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vm {
namespace {

using test::Glyphs;

CapturedFrame ground(int w, int h, const std::function<unsigned long(int x, int y)>& rgb) {
    CapturedFrame f{uint32_t(w), uint32_t(h), std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 255)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long c = rgb(x, y);
            uint8_t* p = &f.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
        }
    return f;
}

// What shows through a real plate: the rail's band 3 pixels wide right
// after the name's last letter, where it passes for an "l", and the table's
// lighter part right of x = 60.
struct Through {
    bool band = false, step = false;
};

// A 92 x 37 name area over a real screen's dimmed plate, the name's
// capitals from row 4 and the stack's from row 18, both centred; the name
// at grey 109, the stack at 113.
CapturedFrame area_plate(plate::Area area, bool noise, Through through, const Glyphs& name, const Glyphs& stack) {
    plate::Look look = plate::look(area == plate::Area::dark_stack ? plate::Kind::dark_stack : plate::Kind::lightest_top);
    look.noise = noise;
    const int w = plate::kAreaWidth, left = (w - name.width) / 2;
    plate::AreaBackdrop b;
    b.seed = 7;
    if (through.band) b.band_x = left + name.width + 1, b.band_w = 3;
    if (through.step) b.step_from = 60, b.step_name = 20, b.step_stack = 27;
    CapturedFrame f = ground(w, plate::kAreaHeight, [&](int x, int y) { return plate::area_ground_rgb(look, b, x, y); });
    constexpr int kCapitals = 9;  // DejaVu Sans Bold at 12 pixels
    test::lay(f, name, left, plate::kAreaNameTop + kCapitals, plate::grey_rgb(109));
    test::lay(f, stack, (w - stack.width) / 2, plate::kAreaStackTop + kCapitals, plate::grey_rgb(113));
    return f;
}

// A plate of two halves (the name line's gradient, the stack's stripes),
// drawn tight around its text: 2 columns beside the wider line, 3 rows
// above and below each.
CapturedFrame halves_plate(plate::Kind kind, const Glyphs& name, const Glyphs& stack) {
    const plate::Look look = plate::look(kind);
    const int w = std::max(name.width, stack.width) + 4, line = std::max(name.height, stack.height) + 6;
    const plate::Backdrop none;
    CapturedFrame f = ground(w, 2 * line, [&](int x, int y) { return plate::ground_rgb(look, none, x, y, line); });
    test::lay(f, name, (w - name.width) / 2, 3 + name.baseline, look.name_rgb);
    test::lay(f, stack, (w - stack.width) / 2, line + 3 + stack.baseline, look.stack_rgb);
    return f;
}

// Dark text on a light flat ground: no plate.
CapturedFrame one_ground(const Glyphs& name, const Glyphs& stack) {
    const int w = std::max(name.width, stack.width) + 8, line = std::max(name.height, stack.height) + 4;
    CapturedFrame f = ground(w, 2 * line + 4, [](int, int) { return 0xd9d4c7ul; });
    test::lay(f, name, (w - name.width) / 2, 4 + name.baseline, 0x1a1a1a);
    test::lay(f, stack, (w - stack.width) / 2, line + 4 + stack.baseline, 0x1a1a1a);
    return f;
}

const Through kPlain{}, kBand{true, false}, kStep{false, true}, kBandAndStep{true, true};

// The cause first: where a plate's edge is the name line's ground along the
// top and a near-black stack line spread over a few levels by the capture
// along the foot, the box's furthest grey from the edge's is the stack's
// black, not the name, and the edge takes the text for dark. The name's own
// rows say it is light; the levelled plate then has the name's line and the
// stack's, and the name reads, with the band after its last letter and the
// lighter part of the table as ground. The bright plate whose bold capitals
// fill the name's top rows, the all-in plate and the one-ground box read
// as before.
TEST(DimmedPlates, ThePolarityComesFromTheNamesRowsAndTheNameReads) {
    auto engine = create_tesseract_engine(VM_TESSDATA_DIR);
    ASSERT_TRUE(engine) << engine.error();
    using plate::Area;
    const Glyphs &ace = test::ace_high_12, &luke = test::lucky_luke_12;
    struct Case {
        const char* name;
        CapturedFrame box;
        bool plate;
        bool edge_light;  // false: the box's edge takes the name for dark
        std::vector<std::pair<uint32_t, uint32_t>> bands;  // top, height
        std::string_view read;
    } cases[] = {
        {"dark stack, noise", area_plate(Area::dark_stack, true, kPlain, ace, test::stack_30_12), true, false,
         {{3, 13}, {17, 11}}, "AceHigh"},
        {"dark stack, noise, band", area_plate(Area::dark_stack, true, kBand, ace, test::stack_30_12), true, false,
         {{3, 13}, {17, 11}}, "AceHigh"},
        {"dark stack, noise, step", area_plate(Area::dark_stack, true, kStep, ace, test::stack_30_12), true, false,
         {{3, 13}, {17, 11}}, "AceHigh"},
        {"dark stack, noise, band and step", area_plate(Area::dark_stack, true, kBandAndStep, ace, test::stack_30_12),
         true, false, {{3, 13}, {17, 11}}, "AceHigh"},
        {"dark stack", area_plate(Area::dark_stack, false, kPlain, ace, test::stack_30_12), true, true,
         {{3, 13}, {17, 11}}, "AceHigh"},
        {"dark stack, band", area_plate(Area::dark_stack, false, kBand, ace, test::stack_30_12), true, true,
         {{3, 13}, {17, 11}}, "AceHigh"},
        {"dark stack, step", area_plate(Area::dark_stack, false, kStep, ace, test::stack_30_12), true, true,
         {{3, 13}, {17, 11}}, "AceHigh"},
        {"dark stack, band and step", area_plate(Area::dark_stack, false, kBandAndStep, ace, test::stack_30_12), true,
         true, {{3, 13}, {17, 11}}, "AceHigh"},
        {"lightest, noise: the top row wins the edge", area_plate(Area::lightest, true, kPlain, luke, test::stack_12_40_12),
         true, false, {{3, 13}, {17, 11}}, "LuckyLuke"},
        {"lightest, noise, band", area_plate(Area::lightest, true, kBand, luke, test::stack_12_40_12), true, false,
         {{3, 13}, {17, 11}}, "LuckyLuke"},
        {"lightest: the foot wins the edge", area_plate(Area::lightest, false, kPlain, luke, test::stack_12_40_12), true,
         true, {{3, 13}, {17, 11}}, "LuckyLuke"},
        {"lightest, band", area_plate(Area::lightest, false, kBand, luke, test::stack_12_40_12), true, true,
         {{3, 13}, {17, 11}}, "LuckyLuke"},
        {"bright, bold capitals filling a row, 10 px", halves_plate(plate::Kind::bright, test::teeth_10, test::stack_8_10),
         true, true, {{3, 8}, {19, 10}}, "TEETH"},
        {"all-in", halves_plate(plate::Kind::all_in, ace, test::all_in_12), true, true, {{3, 13}}, "AceHigh"},
        {"dark on a light ground", one_ground(luke, test::stack_12_40_12), false, false, {}, "LuckyLuke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LevelledPlate p = level_plate(to_grayscale(c.box));
        ASSERT_EQ(p.plate, c.plate);
        EXPECT_EQ(p.edge_light_text, c.edge_light);
        if (c.plate) {
            EXPECT_TRUE(p.light_text);
            std::vector<std::pair<uint32_t, uint32_t>> bands;
            for (const auto& b : p.bands) bands.emplace_back(b.top, b.height);
            EXPECT_EQ(bands, c.bands);
        }
        auto r = (*engine)->read_name_in_region(c.box, 0, 0, c.box.width, c.box.height);
        ASSERT_TRUE(r) << r.error();
        // A box read whole gives the name above the stack.
        EXPECT_EQ(std::string_view(r->text).substr(0, r->text.find('\n')), c.read);
        EXPECT_EQ(r->place, LinePlace::upper);
    }
}


// A 92 x 37 name area over a dimmed plate with the lighter part's sloping
// edge (plate_look.h): "AceHigh" at grey 113 ending at x = 57, two columns
// short of the edge, on a right-hand seat, and starting at x = 5, right of
// the edge column, on a left-hand one; the stack from x = 5.
struct EdgeCase {
    bool left_seat, noise, band;
};
CapturedFrame edge_plate(const EdgeCase& e) {
    plate::Look look = plate::look(e.left_seat ? plate::Kind::sloping_edge_left : plate::Kind::sloping_edge_right);
    look.noise = e.noise;
    plate::AreaBackdrop b = plate::area_backdrop(look, 7, plate::kAreaWidth, -1, 0);
    b.slanting_band = e.band;
    CapturedFrame f = ground(plate::kAreaWidth, plate::kAreaHeight, [&](int x, int y) { return plate::area_ground_rgb(look, b, x, y); });
    const Glyphs& ace = test::ace_high_12;
    constexpr int kCapitals = 9;
    test::lay(f, ace, e.left_seat ? 5 : 57 - (ace.width - 1), plate::kAreaNameTop + kCapitals, plate::grey_rgb(113));
    test::lay(f, test::stack_30_12, plate::kEdgeTextLeft, plate::area_stack_top(look) + kCapitals, plate::grey_rgb(113));
    return f;
}

// The cause first: the edge of the lighter part behind the plate slopes
// across the name line, so its column stands above its rows' ground there,
// and falls on a pixel border in the stack line, where the rows' fall
// towards the lighter part leaves the column below their ground. Lit in one
// line only, that column would be a thin stroke beside the name, and the
// only ink of the name line's top rows. Beside the lighter part it is
// ground: the name's line starts at its glyphs' tops, and the name reads
// surely enough to be kept for the hand, with the rail's slanting band and
// the capture's noise or without.
TEST(DimmedPlates, TheSlopingEdgeOfALighterPartIsGroundAndTheNameReadsSurely) {
    auto engine = create_tesseract_engine(VM_TESSDATA_DIR);
    ASSERT_TRUE(engine) << engine.error();
    for (bool left_seat : {false, true})
        for (bool noise : {true, false})
            for (bool band : {false, true}) {
                SCOPED_TRACE(std::string(left_seat ? "left-hand seat" : "right-hand seat") + (noise ? ", noise" : "") +
                             (band ? ", band" : ""));
                const CapturedFrame box = edge_plate({left_seat, noise, band});
                const GrayImage gray = to_grayscale(box);
                const LevelledPlate p = level_plate(gray);
                ASSERT_TRUE(p.plate);
                const uint32_t edge = left_seat ? 4 : 60;
                ASSERT_EQ(p.split, 13u);
                // Rows 0 to 12 are the name line's gradient, row 13 the step
                // to the stack line's black. In the stack line the column
                // lies at or below its rows' ground, no pixel standing out
                // from it.
                std::vector<int> stack_line;
                for (uint32_t y = 0; y < gray.height; ++y) {
                    const int above = int(gray.pixels[y * gray.width + edge]) - int(p.ground[y]);
                    if (y < 13) {
                        EXPECT_GE(above, kPlateColumnLevels) << "name line, row " << y;
                    }
                    if (y > 13) stack_line.push_back(above);
                }
                std::sort(stack_line.begin(), stack_line.end());
                EXPECT_LE(stack_line[stack_line.size() / 2], 0) << "the stack line's median";
                EXPECT_LT(stack_line.back(), kPlateMinInk);
                EXPECT_TRUE(p.light_text);
                ASSERT_FALSE(p.bands.empty());
                EXPECT_EQ(p.bands.front().top, 3u) << "the glyphs' tops";
                auto r = (*engine)->read_name_in_region(box, 0, 0, box.width, box.height);
                ASSERT_TRUE(r) << r.error();
                EXPECT_EQ(std::string_view(r->text).substr(0, r->text.find('\n')), "AceHigh");
                EXPECT_GT(r->confidence, kNameSureConfidence);
            }
}

}  // namespace
}  // namespace vm
