#include "ocr/debug_ocr.h"

#include "core/app_state.h"
#include "ocr/image_files.h"
#include "util/quoted_input.h"
#include "util/report.h"

namespace vm {

Result<std::string> debug_ocr_file(OcrEngine& engine, const std::string& file_path) {
    using R = Result<std::string>;
    auto image = read_image_file(file_path);
    if (!image) return R::failure("Failed to open image: " + image.error());
    print_line("=== Debug OCR ===");
    print_line("File: " + quoted_input(file_path));
    auto text = engine.recognize_amount_debug(std::move(*image));
    if (!text) return R::failure("OCR failed: " + text.error());
    print_line("OCR Result: '" + *text + "'");
    return text;
}

Result<std::string> debug_ocr_file(AppState& state, const std::string& file_path) {
    std::shared_ptr<OcrEngine> engine = state.ocr_engine;
    if (!engine) return Result<std::string>::failure("OCR failed: the OCR engine is not initialized");
    return debug_ocr_file(*engine, file_path);
}

}  // namespace vm
