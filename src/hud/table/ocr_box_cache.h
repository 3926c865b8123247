#pragma once

#include "ocr/ocr_engine.h"
#include "screen_reader/captured_frame.h"
#include "util/ranked_mutex.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vm {

namespace ocr_cache_detail {
bool enabled();
void count(bool hit);
}  // namespace ocr_cache_detail

// The recogniser is deterministic: pixels identical to the ones last read
// from the same box give the same read. One cache per box (a seat's name, a
// seat's bet, the pot) answers such a reading without the OCR engine and its
// lock. Only successful readings are kept.
template <class Read>
class OcrBoxCacheOf {
public:
    Result<Read> read(const CapturedFrame& crop, const std::function<Result<Read>()>& recognise) {
        const bool use = ocr_cache_detail::enabled();
        if (use) {
            std::lock_guard lock(mutex_);
            if (valid_ && width_ == crop.width && height_ == crop.height && pixels_ == crop.rgba) {
                ocr_cache_detail::count(true);
                return read_;
            }
        }
        ocr_cache_detail::count(false);
        auto r = recognise();
        if (use && r) {
            std::lock_guard lock(mutex_);
            valid_ = true;
            width_ = crop.width;
            height_ = crop.height;
            pixels_ = crop.rgba;
            read_ = *r;
        }
        return r;
    }

private:
    RankedMutex mutex_{LockRank::leaf};  // held only to compare or copy, never across OCR
    bool valid_ = false;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> pixels_;
    Read read_{};
};

using OcrBoxCache = OcrBoxCacheOf<OcrRead>;
using NameBoxCache = OcrBoxCacheOf<NameRead>;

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
