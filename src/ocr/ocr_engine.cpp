#include "ocr/ocr_engine.h"

#include "ocr/bet_amount.h"
#include "ocr/image_files.h"
#include "ocr/text_util.h"
#include "util/report.h"
#include "util/utf8.h"

namespace vm {

Result<TesseractOcrEngine::Read> TesseractOcrEngine::recognize_locked(OcrBackend& backend, const GrayImage& image,
                                                                    const char* whitelist, int page_seg_mode) {
    using R = Result<Read>;
    if (whitelist) {
        if (!backend.set_variable("tessedit_char_whitelist", whitelist)) return R::failure("Failed to set variable");
        if (&backend == backend_.get()) kept_whitelist_ = whitelist;
    }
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
TesseractOcrEngine::Read TesseractOcrEngine::surer(Read first, Result<Read> second) {
    if (second && !second->text.empty() && (first.text.empty() || second->confidence > first.confidence))
        return std::move(*second);
    return first;
}

// Every image is made before the lock is taken, and a second read's only
// once the first has shown it is needed, with the lock let go meanwhile:
// the other tables' reads wait for the recogniser alone.
Result<NameRead> TesseractOcrEngine::read_name(const CapturedFrame& box, uint32_t lines) {
    const GrayImage gray = to_grayscale(box);
    const LevelledPlate plate = level_plate(gray);
    if (plate.plate) {
        // The name is the plate's first line, where it stands in the upper
        // part; a first line in the lower part is the stack alone.
        if (plate.bands.empty()) return NameRead{"", 0, LinePlace::upper};
        const TextBand& first = plate.bands.front();
        if (2.0 * first.top + first.height > double(gray.height)) return NameRead{"", 0, LinePlace::lower};
        return read_plate_name(plate, first);
    }
    const LinePlace place = text_in_upper_part(gray) ? LinePlace::upper : LinePlace::lower;
    return read_name_image(
        scale_for_ocr(gray, lines, kNameScale.line_height, kNameScale.margin_lines),
        [&] { return scale_for_ocr(gray, lines, kNameSecondScale.line_height, kNameSecondScale.margin_lines); },
        kPageSegBlock, place);
}

Result<NameRead> TesseractOcrEngine::read_plate_name(const LevelledPlate& plate, const TextBand& band) {
    return read_name_image(
        plate_line_for_ocr(plate, band, kPlateNameScale),
        [&] { return plate_line_for_ocr(plate, band, kPlateNameSecondScale); }, kPageSegLine, LinePlace::upper);
}

Result<NameRead> TesseractOcrEngine::read_name_image(const GrayImage& image,
                                                      const std::function<GrayImage()>& second_image, int page_seg,
                                                      LinePlace place) {
    using R = Result<NameRead>;
    Result<Read> first = Result<Read>::failure("");
    {
        std::lock_guard lock(mutex_);
        // The amount backend takes the name whitelist too: an operation that
        // keeps the whitelist reads with the one set last, whichever model the
        // last operation used.
        if (name_backend_) {
            if (!backend_->set_variable("tessedit_char_whitelist", kNameWhitelist))
                return R::failure("Failed to set variable");
            kept_whitelist_ = kNameWhitelist;
        }
        first = recognize_locked(name_backend_ ? *name_backend_ : *backend_, image, kNameWhitelist, page_seg);
    }
    if (!first) return R::failure(first.error());
    if (!name_backend_ || (!first->text.empty() && first->confidence >= kNameUnsureConfidence))
        return NameRead{std::move(first->text), first->confidence, place};
    const GrayImage again = second_image();
    std::lock_guard lock(mutex_);
    Read kept = surer(std::move(*first), recognize_locked(*backend_, again, kNameWhitelist, page_seg));
    return NameRead{std::move(kept.text), kept.confidence, place};
}

namespace {

std::string digits_of(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Whether a text holds one point or comma, with as many characters before
// and after it as the box shows glyphs left and right of its point.
bool point_in_place(const std::string& text, const DecimalPoint& point) {
    const size_t at = text.find_first_of(".,");
    if (at == std::string::npos || text.find_first_of(".,", at + 1) != std::string::npos) return false;
    auto glyphs = [](std::string_view part) {
        int n = 0;
        for (size_t i = 0; i < part.size(); ++i) {
            const auto c = static_cast<unsigned char>(part[i]);
            if (c != ' ' && (c & 0xC0) != 0x80) ++n;  // one for each character, not each byte
        }
        return n;
    };
    const std::string_view all(text);
    return glyphs(all.substr(0, at)) == point.glyphs_left && glyphs(all.substr(at + 1)) == point.glyphs_right;
}

}  // namespace

Result<TesseractOcrEngine::Read> TesseractOcrEngine::read_amount_box(const CapturedFrame& box, const GrayImage& scaled,
                                                                   const char* whitelist) {
    Result<Read> first = Result<Read>::failure("");
    std::string in_force;
    {
        std::lock_guard lock(mutex_);
        first = recognize_locked(*backend_, scaled, whitelist, kPageSegLine);
        in_force = kept_whitelist_;
    }
    if (!first) return first;
    auto has_digit = [](const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; };
    // A point the box shows and the read lacks: read again, and without a
    // point then too, the read is doubtful whatever the recogniser says. An
    // amount in cents is whole: the foot of its "¢" is no point.
    auto lacks_point = [&](const std::string& text) {
        return has_digit(text) && text.find_first_of(".,") == std::string::npos &&
               text.find("¢") == std::string::npos;
    };
    GrayImage gray;
    DecimalPoint point;
    if (lacks_point(first->text)) {
        gray = to_grayscale(box);
        point = find_decimal_point(gray);
    }
    const bool shows_point = point.found;
    if (!shows_point && !first->text.empty() && first->confidence >= kAmountSureConfidence) return first;
    // Each further read keeps the whitelist the first one had, whatever
    // another operation set in between, and its image is made with the lock
    // let go.
    auto read_at = [&](const OcrScale& scale) {
        const GrayImage image = preprocess_for_ocr(box, 1, scale);
        std::lock_guard lock(mutex_);
        return recognize_locked(*backend_, image, in_force.c_str(), kPageSegLine);
    };
    auto same_amount = [&](const Result<Read>& r, const Read& kept) {
        return r && has_digit(r->text) && has_digit(kept.text) && parse_bet_amount(r->text) == parse_bet_amount(kept.text);
    };
    auto sure = [](Read r) {
        r.confidence = std::max(r.confidence, kAmountSureConfidence);
        return r;
    };
    Result<Read> second = read_at(kAmountSecondScale);
    if (shows_point) {
        const bool second_has_point = second && has_digit(second->text) && !lacks_point(second->text);
        if (second_has_point) {
            if (second->confidence >= kAmountSureConfidence || same_amount(read_at(kAmountThirdScale), *second))
                return sure(std::move(*second));
        }
        // Light digits at 10 to 12 pixels whose point the recogniser runs
        // into its neighbours at both scales: read once more with the point
        // drawn apart from them, dark on white. It confirms an unsure read
        // with the point, as a third scale would.
        const Result<Read> spread = [&] {
            const GrayImage image = decimal_point_for_ocr(gray, point);
            std::lock_guard lock(mutex_);
            return recognize_locked(*backend_, image, in_force.c_str(), kPageSegLine);
        }();
        if (second_has_point) {
            if (same_amount(spread, *second)) return sure(std::move(*second));
            return second;
        }
        // Taken only where it differs from the first read by the point
        // alone, with the point where the box shows it, and judged by its
        // own confidence; otherwise the first read stays, doubtful.
        if (spread && point_in_place(spread->text, point) && digits_of(spread->text) == digits_of(first->text))
            return spread;
        first->confidence = 0;
        return first;
    }
    // The recogniser is seldom sure of a lone digit or a short amount that it
    // reads right, and seldom misreads a box the same way at two scales: an
    // amount two scales agree on is sure. Where the two differ, a third scale
    // between them decides, and an amount no two reads share stays doubtful.
    if (same_amount(second, *first)) return sure(!first->text.empty() && first->confidence >= kOcrSureConfidence
                                                     ? std::move(*first)
                                                     : surer(std::move(*first), std::move(second)));
    const Read other_first = *first;
    const std::optional<Read> other_second = second ? std::optional<Read>(*second) : std::nullopt;
    // Sure enough to keep without a second read, as before.
    Read kept = !first->text.empty() && first->confidence >= kOcrSureConfidence
                    ? std::move(*first)
                    : surer(std::move(*first), std::move(second));
    if (!has_digit(kept.text) || kept.confidence >= kAmountSureConfidence) return kept;
    const Result<Read> third = read_at(kAmountThirdScale);
    if (same_amount(third, kept)) return sure(std::move(kept));
    if (same_amount(third, other_first)) return sure(other_first);
    if (other_second && same_amount(third, *other_second)) return sure(*other_second);
    return kept;
}

Result<NameRead> TesseractOcrEngine::read_name_in_region(CapturedFrame image, uint32_t x, uint32_t y, uint32_t width,
                                                         uint32_t height) {
    return read_name(crop_region(image, x, y, width, height), kNameBoxLines);
}

Result<OcrRead> TesseractOcrEngine::read_amount(CapturedFrame image) {
    GrayImage scaled = preprocess_for_ocr(image);
    if (is_blank(scaled)) return OcrRead{};
    return read_amount_box(image, scaled, kAmountWhitelist);
}

namespace {
Result<std::string> text_of(Result<OcrRead> r) {
    if (!r) return Result<std::string>::failure(r.error());
    return std::move(r->text);
}
}  // namespace

Result<std::string> TesseractOcrEngine::recognize_text_in_region(CapturedFrame image, uint32_t x, uint32_t y,
                                                                 uint32_t width, uint32_t height) {
    return recognize_text_in_region(std::move(image), x, y, width, height, kNameBoxLines);
}

Result<std::string> TesseractOcrEngine::recognize_text_in_region(CapturedFrame image, uint32_t x, uint32_t y,
                                                                 uint32_t width, uint32_t height, uint32_t lines) {
    auto r = read_name(crop_region(image, x, y, width, height), lines);
    if (!r) return Result<std::string>::failure(r.error());
    return std::move(r->text);
}

Result<std::string> TesseractOcrEngine::recognize_amount_in_region_keep_whitelist(CapturedFrame image, uint32_t x,
                                                                                  uint32_t y, uint32_t width,
                                                                                  uint32_t height) {
    const CapturedFrame box = crop_region(image, x, y, width, height);
    return text_of(read_amount_box(box, preprocess_for_ocr(box), nullptr));
}

Result<std::string> TesseractOcrEngine::recognize_amount_keep_whitelist(CapturedFrame image) {
    return text_of(read_amount_box(image, preprocess_for_ocr(image), nullptr));
}

Result<std::string> TesseractOcrEngine::recognize_amount_in_region(CapturedFrame image, uint32_t x, uint32_t y,
                                                                   uint32_t width, uint32_t height) {
    const CapturedFrame box = crop_region(image, x, y, width, height);
    GrayImage scaled = preprocess_for_ocr(box);
    if (is_blank(scaled)) return std::string();
    return text_of(read_amount_box(box, scaled, kAmountWhitelist));
}

Result<std::string> TesseractOcrEngine::recognize_amount(CapturedFrame image) {
    return text_of(read_amount(std::move(image)));
}

Result<std::string> TesseractOcrEngine::recognize_amount_debug(CapturedFrame image) {
    GrayImage scaled = preprocess_for_ocr(image);
    // The folder is not made for it; a failed write changes nothing else.
    write_gray_png(scaled, "local/debug_preprocessed.png");
    print_line("Saved preprocessed image to local/debug_preprocessed.png");
    print_line("Original size: " + std::to_string(image.width) + "x" + std::to_string(image.height));
    print_line("Preprocessed size: " + std::to_string(scaled.width) + "x" + std::to_string(scaled.height));
    return text_of(read_amount_box(image, scaled, kAmountWhitelist));
}

}  // namespace vm
