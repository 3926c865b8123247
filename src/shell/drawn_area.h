#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <vector>

namespace vm {

// A rectangle of what a page draws, in its window's desktop pixels.
struct DrawnRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DrawnRect&) const = default;
};

// More than a HUD page ever shows; a page that sends more is refused.
inline constexpr std::size_t kMaxDrawnRects = 256;

// The arguments of `plugin:hud|set_drawn_rects`: {"rects": [{x, y, width,
// height}, ...]}. Fractions are rounded outwards, so the rectangle covers
// every pixel the page touches; empty rectangles are left out. They are not
// cut to the window: the window may grow under boxes that stay.
Result<std::vector<DrawnRect>> parse_drawn_rects(const nlohmann::ordered_json& args);

// The parts of the rectangles inside a window of that size (desktop pixels),
// empty ones left out.
std::vector<DrawnRect> clip_drawn_rects(const std::vector<DrawnRect>& rects, int window_width, int window_height);

}  // namespace vm
