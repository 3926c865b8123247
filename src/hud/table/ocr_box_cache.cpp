#include "hud/table/ocr_box_cache.h"

#include <atomic>
#include <mutex>

namespace vm {
namespace {
std::atomic<uint64_t> hits{0};
std::atomic<uint64_t> misses{0};
std::atomic<bool> enabled{true};
}  // namespace

OcrCacheCounts ocr_cache_counts() { return {hits.load(), misses.load()}; }
void set_ocr_cache_enabled(bool on) { enabled.store(on); }

Result<std::string> OcrBoxCache::read(const CapturedFrame& crop,
                                      const std::function<Result<std::string>()>& recognise) {
    const bool use = enabled.load();
    if (use) {
        std::lock_guard lock(mutex_);
        if (valid_ && width_ == crop.width && height_ == crop.height && pixels_ == crop.rgba) {
            ++hits;
            return text_;
        }
    }
    ++misses;
    auto text = recognise();
    if (use && text) {
        std::lock_guard lock(mutex_);
        valid_ = true;
        width_ = crop.width;
        height_ = crop.height;
        pixels_ = crop.rgba;
        text_ = *text;
    }
    return text;
}

}  // namespace vm
