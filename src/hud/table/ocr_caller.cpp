#include "hud/table/ocr_caller.h"

namespace vm {
namespace {
thread_local const char* caller = "other";
}

OcrCallerScope::OcrCallerScope(const char* c) : previous_(caller) { caller = c; }
OcrCallerScope::~OcrCallerScope() { caller = previous_; }
const char* current_ocr_caller() { return caller; }

}  // namespace vm
