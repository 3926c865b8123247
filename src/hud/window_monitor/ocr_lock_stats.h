#pragma once

#include "hud/table/ocr_caller.h"
#include "ocr/ocr_engine.h"

#include <memory>
#include <string>

namespace vm {


// Test builds only (VM_TEST_HOOKS): with VESSA_MARINET_TEST_OCR_LOCK_STATS
// naming a file, the HUD's OCR calls go through one measured lock in front of
// the engine, and a thread ("ocr-stats") rewrites that file about once a
// second with {"<caller>": {"count", "wait_ms_total", "wait_ms_max",
// "wait_ms_p95", "hold_ms_total", "hold_ms_max", "hold_ms_p95"}, ...}.
// Otherwise the engine is handed back as it is.
std::shared_ptr<OcrEngine> measured_ocr_engine(std::shared_ptr<OcrEngine> engine);

}  // namespace vm
