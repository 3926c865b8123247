#pragma once

namespace vm {

// Who is asking the OCR engine, for the measured lock's wait and hold times
// (hud/window_monitor/ocr_lock_stats.h): set for the scope of a worker pass
// ("worker"), a recorder pass ("recorder") or a percentage bet
// ("percentage_bet"); "other" elsewhere.
class OcrCallerScope {
public:
    explicit OcrCallerScope(const char* caller);
    ~OcrCallerScope();
    OcrCallerScope(const OcrCallerScope&) = delete;
    OcrCallerScope& operator=(const OcrCallerScope&) = delete;

private:
    const char* previous_;
};
const char* current_ocr_caller();

}  // namespace vm
