#pragma once

#include "screen_reader/captured_frame.h"

#include <cstdint>
#include <vector>

namespace vm {

// One byte per pixel, rows top to bottom, no padding.
struct GrayImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

inline constexpr uint32_t kOcrWidth = 500;

// The w x h area at (x, y) cut to the image: x and y are held to the image's
// edge, width and height to what is left right of and below them. A region
// wholly outside gives an empty image.
CapturedFrame crop_region(const CapturedFrame& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// (2126 R + 7152 G + 722 B) / 10000 in integers; alpha ignored.
GrayImage to_grayscale(const CapturedFrame& image);

// The height an image gets at 500 pixels of width, in single precision and
// truncated as an unsigned 32-bit integer (saturating); 0 for an empty image.
uint32_t scaled_height(uint32_t width, uint32_t height);

// Separable Lanczos3 resampling (kernel radius 3, widened when shrinking).
// The same size gives the pixels unchanged; an empty source gives an empty
// image of the requested width.
GrayImage lanczos3_resize(const GrayImage& image, uint32_t width, uint32_t height);

// Grayscale, then 500 pixels wide.
GrayImage preprocess_for_ocr(const CapturedFrame& image);

// True when the image holds no pixels or their variance is below 300
// (mean and variance in single precision, summed in row order).
bool is_blank(const GrayImage& image);

}  // namespace vm
