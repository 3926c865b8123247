#include "ocr/ocr_engine.h"

#include "ocr/image_files.h"
#include "ocr/text_util.h"
#include "util/report.h"
#include "util/utf8.h"

namespace vm {

Result<TesseractOcrEngine::Read> TesseractOcrEngine::recognize_locked(OcrBackend& backend, const GrayImage& image,
                                                                    const char* whitelist, int page_seg_mode) {
    using R = Result<Read>;
    if (whitelist && !backend.set_variable("tessedit_char_whitelist", whitelist))
        return R::failure("Failed to set variable");
    backend.set_page_seg_mode(page_seg_mode);

    const int64_t width = image.width, height = image.height, bytes_per_pixel = 1, bytes_per_line = image.width;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return R::failure("Invalid dimensions");
    if (bytes_per_pixel < 1) return R::failure("Invalid bytes per pixel");
    if (bytes_per_line < width * bytes_per_pixel) return R::failure("Invalid bytes per line");
    if (image.pixels.size() < size_t(height * bytes_per_line)) return R::failure("Invalid image data");
    backend.set_image(image.pixels.data(), int(width), int(height), int(bytes_per_pixel), int(bytes_per_line));

    auto text = backend.get_utf8_text();
    if (!text) return R::failure("OCR operation failed");
    if (!is_valid_utf8(*text)) return R::failure("Invalid UTF-8 in Tesseract output");
    return Read{std::string(trim_white_space(*text)), backend.mean_confidence()};
}

// The second read where it read something, and more surely than the first
// or where the first read nothing; otherwise the first.
std::string TesseractOcrEngine::surer(Read first, Result<Read> second) {
    if (second && !second->text.empty() && (first.text.empty() || second->confidence > first.confidence))
        return std::move(second->text);
    return std::move(first.text);
}

Result<std::string> TesseractOcrEngine::read_name(const CapturedFrame& box, uint32_t lines) {
    std::lock_guard lock(mutex_);
    // The amount backend takes the name whitelist too: an operation that
    // keeps the whitelist reads with the one set last, whichever model the
    // last operation used.
    if (name_backend_ && !backend_->set_variable("tessedit_char_whitelist", kNameWhitelist))
        return Result<std::string>::failure("Failed to set variable");
    OcrBackend& names = name_backend_ ? *name_backend_ : *backend_;
    auto first = recognize_locked(names, preprocess_for_ocr(box, lines, kNameScale), kNameWhitelist, kPageSegBlock);
    if (!first) return Result<std::string>::failure(first.error());
    if (!name_backend_ || (!first->text.empty() && first->confidence >= kNameUnsureConfidence))
        return std::move(first->text);
    return surer(std::move(*first),
                 recognize_locked(*backend_, preprocess_for_ocr(box, lines, kNameSecondScale), nullptr, kPageSegBlock));
}

Result<std::string> TesseractOcrEngine::read_amount(const CapturedFrame& box, const GrayImage& scaled,
                                                    const char* whitelist) {
    // Both reads under one hold of the lock, so that a kept whitelist is
    // the same for the two.
    std::lock_guard lock(mutex_);
    auto first = recognize_locked(*backend_, scaled, whitelist, kPageSegLine);
    if (!first) return Result<std::string>::failure(first.error());
    if (!first->text.empty() && first->confidence >= kOcrSureConfidence) return std::move(first->text);
    return surer(std::move(*first),
                 recognize_locked(*backend_, preprocess_for_ocr(box, 1, kAmountSecondScale), whitelist, kPageSegLine));
}

Result<std::string> TesseractOcrEngine::recognize_text_in_region(CapturedFrame image, uint32_t x, uint32_t y,
                                                                 uint32_t width, uint32_t height) {
    return recognize_text_in_region(std::move(image), x, y, width, height, kNameBoxLines);
}

Result<std::string> TesseractOcrEngine::recognize_text_in_region(CapturedFrame image, uint32_t x, uint32_t y,
                                                                 uint32_t width, uint32_t height, uint32_t lines) {
    return read_name(crop_region(image, x, y, width, height), lines);
}

Result<std::string> TesseractOcrEngine::recognize_amount_in_region_keep_whitelist(CapturedFrame image, uint32_t x,
                                                                                  uint32_t y, uint32_t width,
                                                                                  uint32_t height) {
    const CapturedFrame box = crop_region(image, x, y, width, height);
    return read_amount(box, preprocess_for_ocr(box), nullptr);
}

Result<std::string> TesseractOcrEngine::recognize_amount_keep_whitelist(CapturedFrame image) {
    return read_amount(image, preprocess_for_ocr(image), nullptr);
}

Result<std::string> TesseractOcrEngine::recognize_amount_in_region(CapturedFrame image, uint32_t x, uint32_t y,
                                                                   uint32_t width, uint32_t height) {
    const CapturedFrame box = crop_region(image, x, y, width, height);
    GrayImage scaled = preprocess_for_ocr(box);
    if (is_blank(scaled)) return std::string();
    return read_amount(box, scaled, kAmountWhitelist);
}

Result<std::string> TesseractOcrEngine::recognize_amount(CapturedFrame image) {
    GrayImage scaled = preprocess_for_ocr(image);
    if (is_blank(scaled)) return std::string();
    return read_amount(image, scaled, kAmountWhitelist);
}

Result<std::string> TesseractOcrEngine::recognize_amount_debug(CapturedFrame image) {
    GrayImage scaled = preprocess_for_ocr(image);
    // The folder is not made for it; a failed write changes nothing else.
    write_gray_png(scaled, "local/debug_preprocessed.png");
    print_line("Saved preprocessed image to local/debug_preprocessed.png");
    print_line("Original size: " + std::to_string(image.width) + "x" + std::to_string(image.height));
    print_line("Preprocessed size: " + std::to_string(scaled.width) + "x" + std::to_string(scaled.height));
    return read_amount(image, scaled, kAmountWhitelist);
}

}  // namespace vm
