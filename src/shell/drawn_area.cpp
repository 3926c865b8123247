#include "shell/drawn_area.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vm {

Result<std::vector<DrawnRect>> parse_drawn_rects(const nlohmann::ordered_json& args, int window_width,
                                                 int window_height) {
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
        // Cut to the window first, so that no far-off number overflows.
        const double left = std::clamp(std::floor(v[0]), 0.0, double(window_width));
        const double top = std::clamp(std::floor(v[1]), 0.0, double(window_height));
        const double right = std::clamp(std::ceil(v[0] + v[2]), 0.0, double(window_width));
        const double bottom = std::clamp(std::ceil(v[1] + v[3]), 0.0, double(window_height));
        if (right <= left || bottom <= top) continue;
        out.push_back({int(left), int(top), int(right - left), int(bottom - top)});
    }
    return out;
}

}  // namespace vm
