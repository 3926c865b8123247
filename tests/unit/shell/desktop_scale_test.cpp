#include "shell/desktop_scale.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

TEST(DesktopScale, IsWhatTheToolkitWouldHaveScaledTheScreenBy) {
    const ScreenFacts first{"DP-1", 0, std::nullopt, std::nullopt};
    const ScreenFacts second{"HDMI-1", 1, std::nullopt, std::nullopt};
    auto at = [](ScreenFacts s, std::optional<double> dpi) {
        s.xft_dpi = dpi;
        return s;
    };
    struct Case {
        const char* name;
        ScaleVariables variables;
        ScreenFacts screen;
        double want;
    } cases[] = {
        {"nothing set", {}, first, 1},
        {"Xft.dpi 96", {}, at(first, 96), 1},
        {"Xft.dpi 120", {}, at(first, 120), 1.25},
        {"Xft.dpi 144", {}, at(first, 144), 1.5},
        {"Xft.dpi 192", {}, at(first, 192), 2},
        {"Xft.dpi 144, rounded", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Round"}}, at(first, 144), 2},
        {"Xft.dpi 144, rounded down", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Floor"}}, at(first, 144), 1},
        {"Xft.dpi 144, preferring down", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "RoundPreferFloor"}}, at(first, 144), 1},
        {"Xft.dpi 168, preferring down", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "RoundPreferFloor"}}, at(first, 168), 2},
        {"Xft.dpi 120, up", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Ceil"}}, at(first, 120), 2},
        {"Xft.dpi 72, rounded: never below 1", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Round"}}, at(first, 72), 1},
        {"Xft.dpi 72, passed through", {}, at(first, 72), 0.75},
        {"an unknown policy passes through", {{"QT_SCALE_FACTOR_ROUNDING_POLICY", "Nearest"}}, at(first, 144), 1.5},
        {"a global factor", {{"QT_SCALE_FACTOR", "1.5"}}, at(first, 96), 1.5},
        {"a global factor times the DPI's", {{"QT_SCALE_FACTOR", "1.5"}}, at(first, 192), 3},
        {"a global factor that is no number", {{"QT_SCALE_FACTOR", "big"}}, at(first, 96), 1},
        {"scaling from the DPI off", {{"QT_ENABLE_HIGHDPI_SCALING", "0"}}, at(first, 192), 1},
        {"scaling from the DPI off, the global factor stays",
         {{"QT_ENABLE_HIGHDPI_SCALING", "0"}, {"QT_SCALE_FACTOR", "2"}}, at(first, 192), 2},
        {"screens in order: the first", {{"QT_SCREEN_SCALE_FACTORS", "1.5;2"}}, at(first, 96), 1.5},
        {"screens in order: the second", {{"QT_SCREEN_SCALE_FACTORS", "1.5;2"}}, at(second, 96), 2},
        {"screens by name, over the DPI", {{"QT_SCREEN_SCALE_FACTORS", "HDMI-1=2;DP-1=1.25"}}, at(first, 192), 1.25},
        {"by name: a screen not named keeps the DPI's", {{"QT_SCREEN_SCALE_FACTORS", "HDMI-1=2"}}, at(first, 144), 1.5},
        // Measured with the toolkit: an entry's place counts every valid
        // entry before it, named or not, and a later one for the same screen
        // wins ("RIGHT=2;1.5" gave the second monitor 1.5, the first 1).
        {"by place among valid entries: named", {{"QT_SCREEN_SCALE_FACTORS", "x;DP-1=3;2"}}, at(first, 96), 3},
        {"by place among valid entries: listed", {{"QT_SCREEN_SCALE_FACTORS", "x;DP-1=3;2"}}, at(second, 96), 2},
        {"a later entry for the same screen wins", {{"QT_SCREEN_SCALE_FACTORS", "HDMI-1=2;1.5"}}, at(second, 96), 1.5},
        {"the listed entry in second place is not the first screen's", {{"QT_SCREEN_SCALE_FACTORS", "HDMI-1=2;1.5"}},
         at(first, 96), 1},
        {"a screen factor times the global", {{"QT_SCREEN_SCALE_FACTORS", "HDMI-1=2"}, {"QT_SCALE_FACTOR", "1.5"}},
         at(second, 96), 3},
        {"the physical DPI", {{"QT_USE_PHYSICAL_DPI", "1"}}, {"DP-1", 0, 96, 192}, 2},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DesktopScale(c.variables).for_screen(c.screen), c.want) << c.name;
}

TEST(DesktopScale, XftDpiIsReadFromTheResourceDatabase) {
    struct Case {
        const char* resources;
        std::optional<double> want;
    } cases[] = {
        {"", std::nullopt},
        {"Xft.dpi:\t144\n", 144},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192},
        {"Xft.dpi: 120.0", 120},
        {"Xft.dpi:\t96\nXft.dpi:\t144\n", 144},
        {"Xft.dpi:\tlarge\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"Xft.dpis:\t144\nXft.dpi.x:\t144\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(xft_dpi_from_resources(c.resources), c.want) << c.resources;
}

}  // namespace
}  // namespace vm
