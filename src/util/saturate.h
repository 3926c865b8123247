#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vm {

// Pixel values of the layout are doubles without bounds; screen points and
// image areas are integers. Every such conversion goes through these two:
// the fraction is cut off, values beyond the type's bounds stand at the
// bound, and a value that is not a number gives 0.
inline int32_t saturate_to_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

inline uint32_t saturate_to_u32(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

}  // namespace vm
