#include "hud/table/position_resolver.h"

#include "hud/table_config/default_layout.h"

#include <mutex>
#include <shared_mutex>

namespace vm {
namespace {

// The elements' stand-in while the table type has no layout of its own.
constexpr Position kElementDefault{0.1, 0.1, 0.1, 0.1};
constexpr Coordinates kBetInputDefault{0.5, 0.9};

template <class Field>
Position element(const PositionResolver& r, Field field) {
    if (!r.positions) return kElementDefault;
    std::shared_lock lock(r.positions->mutex);
    auto it = r.positions->config.tables.find(r.table_type);
    if (it == r.positions->config.tables.end()) return kElementDefault;
    return it->second.*field;
}

}  // namespace

PixelArea PositionResolver::scale(const Position& p) const {
    return {p.x_position * window_width, p.y_position * window_height, p.width * window_width,
            p.height * window_height};
}

TablePosition PositionResolver::resolve_table_position(uint32_t seat) const {
    if (!positions) return builtin_seat_default();
    std::shared_lock lock(positions->mutex);
    return lookup_table_position(positions->config, table_type, seat);
}

PixelArea PositionResolver::resolve_pot_area() const { return scale(element(*this, &TableLayout::pot_position)); }
PixelArea PositionResolver::resolve_call_button_area() const {
    return scale(element(*this, &TableLayout::call_button_position));
}
PixelArea PositionResolver::resolve_bet_size_point() const {
    return scale(element(*this, &TableLayout::bet_size_position));
}
PixelArea PositionResolver::resolve_rng_point() const { return scale(element(*this, &TableLayout::rng_position)); }
PixelArea PositionResolver::resolve_pot_odds_point() const {
    return scale(element(*this, &TableLayout::pot_odds_position));
}

PixelPoint PositionResolver::resolve_bet_input_point() const {
    Coordinates c = kBetInputDefault;
    if (positions) {
        std::shared_lock lock(positions->mutex);
        auto it = positions->config.tables.find(table_type);
        if (it != positions->config.tables.end()) c = it->second.bet_input_position;
    }
    return {c.x_position * window_width, c.y_position * window_height};
}

}  // namespace vm
