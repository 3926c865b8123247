#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <vector>

namespace vm {

// A rectangle of what a page draws, in its window's pixels.
struct DrawnRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DrawnRect&) const = default;
};

// More than a HUD page ever shows; a page that sends more is refused.
inline constexpr std::size_t kMaxDrawnRects = 256;

// The arguments of `plugin:hud|set_drawn_rects`: {"rects": [{x, y, width,
// height}, ...]}. Fractions are rounded outwards, so the rectangle covers
// every pixel the page touches; empty rectangles are left out and the rest
// cut to the window of that size.
Result<std::vector<DrawnRect>> parse_drawn_rects(const nlohmann::ordered_json& args, int window_width,
                                                 int window_height);

}  // namespace vm
