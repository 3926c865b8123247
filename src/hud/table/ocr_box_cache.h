#pragma once

#include "screen_reader/captured_frame.h"
#include "util/ranked_mutex.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vm {

// The recogniser is deterministic: pixels identical to the ones last read
// from the same box give the same text. One cache per box (a seat's name, a
// seat's bet, the pot) answers such a reading without the OCR engine and its
// lock. Only successful readings are kept.
class OcrBoxCache {
public:
    Result<std::string> read(const CapturedFrame& crop, const std::function<Result<std::string>()>& recognise);

private:
    RankedMutex mutex_{LockRank::leaf};  // held only to compare or copy, never across OCR
    bool valid_ = false;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> pixels_;
    std::string text_;
};

// Readings answered from the caches and readings that went to the engine,
// over the whole process; the benchmark reports them.
struct OcrCacheCounts {
    uint64_t hits = 0;
    uint64_t misses = 0;
};
OcrCacheCounts ocr_cache_counts();
// Off: every reading goes to the engine (for measuring the cache's gain).
void set_ocr_cache_enabled(bool enabled);

}  // namespace vm
