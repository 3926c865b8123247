#include "hud/table/ocr_box_cache.h"

#include <atomic>

namespace vm {
namespace {
std::atomic<uint64_t> hits{0};
std::atomic<uint64_t> misses{0};
std::atomic<bool> enabled{true};
}  // namespace

namespace ocr_cache_detail {
bool enabled() { return vm::enabled.load(); }
void count(bool hit) { ++(hit ? hits : misses); }
}  // namespace ocr_cache_detail

OcrCacheCounts ocr_cache_counts() { return {hits.load(), misses.load()}; }
void set_ocr_cache_enabled(bool on) { enabled.store(on); }

}  // namespace vm
