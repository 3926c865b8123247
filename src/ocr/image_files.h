#pragma once

#include "ocr/preprocess.h"
#include "screen_reader/captured_frame.h"
#include "util/result.h"

#include <string>

namespace vm {

// Decodes an image file (PNG, JPEG, GIF, WebP, BMP, TIFF, PNM, JPEG 2000) to
// RGBA; the error is the image library's text. A name whose extension is
// no image format is refused before the file is read.
Result<CapturedFrame> read_image_file(const std::string& path);

// Writes a grayscale image as an 8-bit PNG file; false when it cannot.
bool write_gray_png(const GrayImage& image, const std::string& path);

}  // namespace vm
