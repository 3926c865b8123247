#pragma once

#include <memory>
#include <mutex>

namespace vm {

class WindowMonitor;
class HandHistoryMonitor;
class OcrEngine;
struct LayoutState;

// The managed state shared by the table, monitoring and OCR commands. Each
// slot is a lock around an optional object.
struct AppState {
    std::mutex monitor_mutex;
    std::shared_ptr<WindowMonitor> monitor;

    std::mutex history_monitor_mutex;
    std::shared_ptr<HandHistoryMonitor> history_monitor;

    std::shared_ptr<OcrEngine> ocr_engine;  // its own lock inside

    // The in-memory HUD layout (a PositionsConfig behind its own reader-writer
    // lock); the tables share it.
    std::shared_ptr<LayoutState> positions_config;
};

}  // namespace vm
