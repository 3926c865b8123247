#pragma once

#include "ocr/ocr_engine.h"
#include "util/result.h"

#include <string>

namespace vm {

struct AppState;

// The body of the debug_ocr_file command: reads the amount in an image file
// through the diagnostic recogniser and prints what it sees.
Result<std::string> debug_ocr_file(OcrEngine& engine, const std::string& file_path);
Result<std::string> debug_ocr_file(AppState& state, const std::string& file_path);

}  // namespace vm
