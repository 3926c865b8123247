#pragma once

// The desktop's scale, as the toolkit would have taken it from the
// environment and the X resources. The shell keeps the toolkit at one
// device pixel to a desktop pixel, so that a table's overlays lie on the
// rectangle the core computes; the main window's page is zoomed by this
// scale instead, and stays readable on a dense screen.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// The toolkit's variables that scale windows.
inline constexpr const char* kScaleVariables[] = {
    "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR",     "QT_SCREEN_SCALE_FACTORS", "QT_SCALE_FACTOR_ROUNDING_POLICY",
    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_USE_PHYSICAL_DPI", "QT_DEVICE_PIXEL_RATIO",  "QT_DPI_ADJUSTMENT_POLICY",
};

// What those variables said, by name (a name absent: not set).
using ScaleVariables = std::map<std::string, std::string, std::less<>>;

// A screen as the scale rule sees it.
struct ScreenFacts {
    std::string name;
    int index = 0;  // its place in the toolkit's list of screens
    // The logical DPI the desktop set (`Xft.dpi`), if any.
    std::optional<double> xft_dpi;
    // The DPI its size in millimetres gives, if known.
    std::optional<double> physical_dpi;
};

class DesktopScale {
public:
    DesktopScale() = default;
    explicit DesktopScale(const ScaleVariables& variables);

    // The factor by which the toolkit would have scaled a window on the
    // screen: the global factor times the screen's own (named or listed in
    // order; else the desktop's DPI over 96, rounded as the policy says).
    double for_screen(const ScreenFacts& screen) const;

private:
    struct ScreenFactor {
        std::string name;  // empty: by order
        double factor = 1;
    };
    double global_ = 1;
    std::vector<ScreenFactor> screens_;
    bool from_dpi_ = true;
    bool physical_ = false;
    std::string rounding_;
};

// `Xft.dpi` in the text of the X resource database (the root window's
// RESOURCE_MANAGER): nothing when it is absent or not a positive number.
std::optional<double> xft_dpi_from_resources(std::string_view resources);

}  // namespace vm
