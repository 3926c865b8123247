#pragma once

#include "ocr/preprocess.h"
#include "screen_reader/captured_frame.h"
#include "util/result.h"

#include <cstdint>
#include <string>

namespace vm {

// The largest image read: its size is taken from the file's header before
// anything is decoded.
inline constexpr uint64_t kMaxImagePixels = 50'000'000;
inline constexpr uint64_t kMaxImageFileBytes = 256ull * 1024 * 1024;

// Decodes an image file (PNG, JPEG, GIF, WebP, BMP, TIFF, PNM, JPEG 2000) to
// RGBA; the error is the image library's text. A name whose extension is
// no image format is refused before the file is read; so is anything but a
// regular file (opened without waiting: a FIFO cannot hold the caller up),
// a file above kMaxImageFileBytes and an image whose header gives more
// than kMaxImagePixels.
Result<CapturedFrame> read_image_file(const std::string& path);

// Writes a grayscale image as an 8-bit PNG file; false when it cannot.
bool write_gray_png(const GrayImage& image, const std::string& path);

}  // namespace vm
