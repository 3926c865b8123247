#pragma once

#include "hud/table_config/layout_records.h"
#include "hud/table_config/layout_state.h"
#include "util/ranked_mutex.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vm {

// Pixels relative to the table window's top-left corner.
struct PixelArea {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelArea&) const = default;
};
struct PixelPoint {
    double x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};

// One holder's view of the shared layout, scaled by the table window's size.
// The layout is the application's own object, so a saved position counts
// from the next call on. Nothing is clamped or rounded.
struct PositionResolver {
    std::string table_type = "6-max-ring";
    std::shared_ptr<LayoutState> positions;
    double window_width = 0;
    double window_height = 0;

    // Fractions, unscaled: the table type's seat, else the default
    // positions' seat, else the built-in seat.
    TablePosition resolve_table_position(uint32_t seat) const;
    PixelArea resolve_pot_area() const;
    PixelArea resolve_call_button_area() const;
    PixelArea resolve_bet_size_point() const;
    PixelArea resolve_rng_point() const;
    PixelArea resolve_pot_odds_point() const;
    PixelPoint resolve_bet_input_point() const;

    // A seat area (fractions) in pixels of this resolver's window.
    PixelArea scale(const Position& fractions) const;
};

// A resolver behind its holder's reader-writer lock.
struct SharedResolver {
    explicit SharedResolver(PositionResolver r) : value(std::move(r)) {}
    mutable RankedSharedMutex mutex{LockRank::resolver};
    PositionResolver value;
};

}  // namespace vm
