#pragma once

// Small "1.2"s as Xft draws them in a bold sans on the felt (grey levels of
// the captured pixels), for the tests of the decimal point's detection and
// of its reading.

#include "ocr/preprocess.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm::test {

// The ink rows laid on a ground of the given grey, at (left, top).
template <std::size_t W, std::size_t H>
GrayImage on_ground(const uint8_t (&ink)[H][W], uint32_t width, uint32_t height, uint32_t left, uint32_t top,
                    uint8_t ground) {
    GrayImage g{width, height, std::vector<uint8_t>(size_t(width) * height, ground)};
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) g.pixels[(y + top) * width + x + left] = ink[y][x];
    return g;
}

// "1.2" in Liberation Sans Bold at 12 pixels, white on the felt: the point's
// rim touches the "2"'s foot, so only its bright core stands apart. Its
// point is the column at x = 14.
inline GrayImage one_point_two(bool with_point) {
    static const uint8_t ink[9][17] = {
        {67, 85, 202, 255, 152, 67, 67, 67, 67, 67, 67, 138, 230, 247, 213, 103, 67},
        {87, 239, 224, 255, 152, 67, 67, 67, 67, 67, 103, 253, 209, 157, 244, 225, 67},
        {93, 146, 106, 255, 152, 67, 67, 67, 67, 67, 117, 182, 92, 67, 189, 254, 71},
        {67, 67, 105, 255, 152, 67, 67, 67, 67, 67, 67, 67, 67, 80, 235, 221, 67},
        {67, 67, 105, 255, 152, 67, 67, 67, 67, 67, 67, 67, 81, 216, 251, 116, 67},
        {67, 67, 105, 255, 152, 67, 67, 67, 67, 67, 67, 85, 224, 246, 124, 67, 67},
        {67, 67, 105, 255, 152, 67, 67, 67, 67, 67, 72, 217, 244, 108, 67, 67, 67},
        {83, 129, 154, 255, 186, 129, 88, 101, 244, 158, 147, 255, 208, 155, 155, 155, 84},
        {115, 255, 255, 255, 255, 255, 132, 103, 255, 164, 176, 255, 255, 255, 255, 255, 103},
    };
    GrayImage g = on_ground(ink, 29, 21, 6, 6, 67);
    if (!with_point)
        for (uint32_t y = 13; y <= 14; ++y)
            for (uint32_t x = 13; x <= 15; ++x) g.pixels[y * 29 + x] = 67;
    return g;
}

// The same at 10 and 11 pixels, in a box with half a line around the text.
inline GrayImage one_point_two_10px() {
    static const uint8_t ink[8][15] = {
        {67, 125, 243, 200, 67, 67, 67, 67, 67, 71, 189, 246, 230, 123, 67},
        {115, 235, 223, 200, 67, 67, 67, 67, 67, 143, 248, 130, 190, 238, 67},
        {95, 82, 193, 200, 67, 67, 67, 67, 67, 92, 103, 67, 145, 250, 70},
        {67, 67, 193, 200, 67, 67, 67, 67, 67, 67, 67, 82, 230, 198, 67},
        {67, 67, 193, 200, 67, 67, 67, 67, 67, 67, 78, 219, 229, 87, 67},
        {67, 67, 193, 200, 67, 67, 67, 67, 67, 69, 208, 225, 85, 67, 67},
        {77, 94, 202, 207, 94, 75, 108, 191, 78, 143, 255, 145, 117, 117, 75},
        {138, 255, 255, 255, 255, 120, 129, 255, 85, 191, 255, 255, 255, 255, 97},
    };
    return on_ground(ink, 25, 18, 5, 5, 67);
}

inline GrayImage one_point_two_11px() {
    static const uint8_t ink[8][15] = {
        {67, 108, 228, 255, 82, 67, 67, 67, 67, 68, 171, 241, 243, 187, 73},
        {103, 243, 207, 255, 82, 67, 67, 67, 67, 129, 255, 153, 140, 255, 145},
        {90, 90, 149, 255, 82, 67, 67, 67, 67, 89, 111, 67, 76, 254, 160},
        {67, 67, 149, 255, 82, 67, 67, 67, 67, 67, 67, 69, 184, 251, 101},
        {67, 67, 149, 255, 82, 67, 67, 67, 67, 67, 72, 192, 252, 137, 67},
        {67, 67, 149, 255, 82, 67, 67, 67, 67, 67, 191, 246, 120, 67, 67},
        {76, 94, 164, 255, 106, 89, 99, 191, 103, 132, 255, 173, 115, 115, 99},
        {126, 255, 255, 255, 255, 220, 115, 255, 123, 185, 255, 255, 255, 255, 193},
    };
    return on_ground(ink, 25, 18, 5, 5, 67);
}

// A grey image as a captured frame (its grey is the frame's grey).
inline CapturedFrame as_frame(const GrayImage& g) {
    CapturedFrame f{g.width, g.height, {}};
    f.rgba.reserve(g.pixels.size() * 4);
    for (uint8_t v : g.pixels) f.rgba.insert(f.rgba.end(), {v, v, v, 255});
    return f;
}

}  // namespace vm::test
