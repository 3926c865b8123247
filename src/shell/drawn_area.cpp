#include "shell/drawn_area.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vm {
namespace {

// Far beyond any screen, and far inside an int, so sums cannot overflow.
constexpr double kFar = 1 << 24;

}  // namespace

Result<std::vector<DrawnRect>> parse_drawn_rects(const nlohmann::ordered_json& args) {
    using R = Result<std::vector<DrawnRect>>;
    const auto refused = [](const std::string& why) {
        return R::failure("invalid args for command `plugin:hud|set_drawn_rects`: " + why);
    };
    if (!args.is_object() || !args.contains("rects") || !args["rects"].is_array())
        return refused("rects must be a list of {x, y, width, height}");
    const auto& list = args["rects"];
    if (list.size() > kMaxDrawnRects)
        return refused("more than " + std::to_string(kMaxDrawnRects) + " rects");
    std::vector<DrawnRect> out;
    for (const auto& r : list) {
        double v[4];
        const char* keys[4] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            if (!r.is_object() || !r.contains(keys[i]) || !r[keys[i]].is_number())
                return refused("each rect needs the numbers x, y, width and height");
            v[i] = r[keys[i]].get<double>();
            if (!std::isfinite(v[i])) return refused("each rect needs the numbers x, y, width and height");
        }
        if (v[2] <= 0 || v[3] <= 0) continue;
        const double left = std::clamp(std::floor(v[0]), -kFar, kFar);
        const double top = std::clamp(std::floor(v[1]), -kFar, kFar);
        const double right = std::clamp(std::ceil(v[0] + v[2]), -kFar, kFar);
        const double bottom = std::clamp(std::ceil(v[1] + v[3]), -kFar, kFar);
        if (right <= left || bottom <= top) continue;
        out.push_back({int(left), int(top), int(right - left), int(bottom - top)});
    }
    return out;
}

std::vector<DrawnRect> clip_drawn_rects(const std::vector<DrawnRect>& rects, int window_width, int window_height) {
    std::vector<DrawnRect> out;
    for (const DrawnRect& r : rects) {
        const int left = std::clamp(r.x, 0, std::max(0, window_width));
        const int top = std::clamp(r.y, 0, std::max(0, window_height));
        const int right = std::clamp(r.x + r.width, 0, std::max(0, window_width));
        const int bottom = std::clamp(r.y + r.height, 0, std::max(0, window_height));
        if (right > left && bottom > top) out.push_back({left, top, right - left, bottom - top});
    }
    return out;
}

}  // namespace vm
