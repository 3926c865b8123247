#pragma once

#include "core/app_handle.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vm {

class OcrEngine;
class HudTable;

// The poker-window monitor. It is made stopped, with its title patterns and
// no tables; the loop that finds tables is started by a command.
class WindowMonitor {
public:
    WindowMonitor(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine);
    WindowMonitor(const WindowMonitor&) = delete;
    WindowMonitor& operator=(const WindowMonitor&) = delete;

    // Starts no thread and cannot fail.
    static std::shared_ptr<WindowMonitor> create(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine);

    // Tried in this order; a title matches when it holds one of them,
    // letter case aside.
    const std::vector<std::string>& title_patterns() const { return title_patterns_; }
    bool is_running() const;
    std::size_t table_count() const;

    AppHandle& app() const { return app_; }
    const std::shared_ptr<OcrEngine>& ocr_engine() const { return ocr_engine_; }

private:
    AppHandle& app_;
    std::shared_ptr<OcrEngine> ocr_engine_;
    std::vector<std::string> title_patterns_;

    // Shared with the loop's thread, which may outlive a pass of its owner.
    std::shared_ptr<std::mutex> running_mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
    std::shared_ptr<std::mutex> tables_mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::shared_ptr<HudTable>>> tables_ =
        std::make_shared<std::vector<std::shared_ptr<HudTable>>>();
};

}  // namespace vm
