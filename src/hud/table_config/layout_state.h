#pragma once

#include "hud/table_config/layout_records.h"

#include <shared_mutex>
#include <utility>

namespace vm {

// The in-memory HUD layout that AppState shares with every position
// resolver: they read under the shared lock, a successful position save
// swaps the whole config under the exclusive lock.
struct LayoutState {
    LayoutState() = default;
    explicit LayoutState(PositionsConfig initial) : config(std::move(initial)) {}

    mutable std::shared_mutex mutex;
    PositionsConfig config;
};

}  // namespace vm
