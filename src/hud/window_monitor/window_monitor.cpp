#include "hud/window_monitor/window_monitor.h"

namespace vm {

WindowMonitor::WindowMonitor(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine)
    : app_(app),
      ocr_engine_(std::move(ocr_engine)),
      title_patterns_{"NLH", "No Limit Hold'em", "NL Hold'em", "image1.png", "cents1.png", "cents2.png"} {}

std::shared_ptr<WindowMonitor> WindowMonitor::create(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine) {
    return std::make_shared<WindowMonitor>(app, std::move(ocr_engine));
}

bool WindowMonitor::is_running() const {
    std::lock_guard lock(*running_mutex_);
    return *running_;
}

std::size_t WindowMonitor::table_count() const {
    std::lock_guard lock(*tables_mutex_);
    return tables_->size();
}

}  // namespace vm
