#pragma once

#include "hud/table_config/layout_records.h"

#include "util/ranked_mutex.h"

#include <shared_mutex>
#include <utility>

namespace vm {

// The in-memory HUD layout that AppState shares with every position
// resolver: they read under the shared lock, a successful position save
// swaps the whole config under the exclusive lock.
struct LayoutState {
    LayoutState() = default;
    explicit LayoutState(PositionsConfig initial) : config(std::move(initial)) {}

    mutable RankedSharedMutex mutex{LockRank::inner};
    PositionsConfig config;
};

}  // namespace vm
