#pragma once

#include "util/ranked_mutex.h"

#include <memory>
#include <mutex>
#include <utility>

namespace vm {

class WindowMonitor;
class HandHistoryMonitor;
class OcrEngine;
struct LayoutState;

// The managed state shared by the table, monitoring and OCR commands. Each
// slot is a lock around an optional object.
struct AppState {
    RankedMutex monitor_mutex{LockRank::monitor_slot};
    std::shared_ptr<WindowMonitor> monitor;

    std::mutex history_monitor_mutex;
    std::shared_ptr<HandHistoryMonitor> history_monitor;

    std::shared_ptr<OcrEngine> ocr_engine;  // its own lock inside

    // The in-memory HUD layout (a PositionsConfig behind its own reader-writer
    // lock); the tables share it.
    std::shared_ptr<LayoutState> positions_config;

    // Start-up's state: both monitor slots empty, the given engine and the
    // loaded layout (already behind its own lock). The mutexes pin the state
    // in place, so it is handed out by pointer.
    static std::unique_ptr<AppState> create(std::shared_ptr<OcrEngine> engine,
                                            std::shared_ptr<LayoutState> layout) {
        auto state = std::make_unique<AppState>();
        state->ocr_engine = std::move(engine);
        state->positions_config = std::move(layout);
        return state;
    }
};

}  // namespace vm
