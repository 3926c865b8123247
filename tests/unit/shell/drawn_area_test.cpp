#include "shell/drawn_area.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

using ojson = nlohmann::ordered_json;

TEST(DrawnArea, RectsAreWholePixelsInsideTheWindow) {
    struct Case {
        const char* name;
        const char* args;
        std::vector<DrawnRect> want;
    } cases[] = {
        {"none", R"({"rects": []})", {}},
        {"two boxes", R"({"rects": [{"x": 10, "y": 20, "width": 60, "height": 40}, {"x": 0, "y": 0, "width": 5, "height": 5}]})",
         {{10, 20, 60, 40}, {0, 0, 5, 5}}},
        {"fractions outwards", R"({"rects": [{"x": 10.5, "y": 20.2, "width": 49.6, "height": 50.7}]})", {{10, 20, 51, 51}}},
        {"cut at the edges", R"({"rects": [{"x": -20, "y": 680, "width": 70, "height": 50}]})", {{0, 680, 50, 20}}},
        {"outside or empty: left out",
         R"({"rects": [{"x": 1200, "y": 0, "width": 10, "height": 10}, {"x": 5, "y": 5, "width": 0, "height": 9},
                       {"x": 5, "y": 5, "width": -3, "height": 9}, {"x": -1e300, "y": 5, "width": 1, "height": 9}]})",
         {}},
        {"far-off numbers", R"({"rects": [{"x": -1e300, "y": -1e300, "width": 1e301, "height": 1e301}]})", {{0, 0, 1000, 700}}},
    };
    for (const Case& c : cases) {
        auto got = parse_drawn_rects(ojson::parse(c.args));
        ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
        EXPECT_EQ(clip_drawn_rects(*got, 1000, 700), c.want) << c.name;
    }
}

// The page's rectangles are kept whole and cut to the window as it is now:
// a window that grows under boxes that stay shows them whole again.
TEST(DrawnArea, RectsAreCutToTheWindowAsItIsNow) {
    auto parsed = parse_drawn_rects(ojson::parse(
        R"({"rects": [{"x": 900, "y": 10, "width": 150, "height": 100}, {"x": 10, "y": 650, "width": 60, "height": 100},
                      {"x": 1200, "y": 800, "width": 10, "height": 10}]})"));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, (std::vector<DrawnRect>{{900, 10, 150, 100}, {10, 650, 60, 100}, {1200, 800, 10, 10}}));
    struct Case {
        int width, height;
        std::vector<DrawnRect> want;
    } cases[] = {
        {1000, 700, {{900, 10, 100, 100}, {10, 650, 60, 50}}},
        {1500, 1050, {{900, 10, 150, 100}, {10, 650, 60, 100}, {1200, 800, 10, 10}}},
        {500, 350, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_drawn_rects(*parsed, c.width, c.height), c.want) << c.width << " x " << c.height;
}

TEST(DrawnArea, RefusesWhatIsNoListOfRects) {
    ojson too_many = {{"rects", ojson::array()}};
    for (std::size_t i = 0; i <= kMaxDrawnRects; ++i) too_many["rects"].push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
    const std::string shape = "rects must be a list of {x, y, width, height}";
    const std::string numbers = "each rect needs the numbers x, y, width and height";
    struct Case {
        ojson args;
        std::string why;
    } cases[] = {
        {ojson::object(), shape},
        {{{"rects", "all"}}, shape},
        {{{"rects", ojson::array({ojson::array({1, 2, 3, 4})})}}, numbers},
        {{{"rects", ojson::array({{{"x", 1}, {"y", 2}, {"width", 3}}})}}, numbers},
        {{{"rects", ojson::array({{{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}}})}}, numbers},
        {too_many, "more than 256 rects"},
    };
    for (const Case& c : cases) {
        auto got = parse_drawn_rects(c.args);
        ASSERT_FALSE(got.ok()) << c.args.dump();
        EXPECT_EQ(got.error(), "invalid args for command `plugin:hud|set_drawn_rects`: " + c.why) << c.args.dump();
    }
}

}  // namespace
}  // namespace vm
