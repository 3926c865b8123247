#include "hud/table/position_resolver.h"

#include "hud/table_config/default_layout.h"

#include <mutex>
#include <shared_mutex>

namespace vm {
namespace {

// While the table type has no layout of its own (a fresh install, or one
// whose file holds only the switches), its elements are the built-in
// layout's: the same ones the first save copies into the type's layout. A
// stand-in of its own would read the pot from the wrong box and stack the
// small windows at one corner.
const TableLayout& builtin_layout() {
    static const TableLayout layout = default_table_layout();
    return layout;
}

template <class Field>
auto element(const PositionResolver& r, Field field) {
    if (!r.positions) return builtin_layout().*field;
    std::shared_lock lock(r.positions->mutex);
    auto it = r.positions->config.tables.find(r.table_type);
    if (it == r.positions->config.tables.end()) return builtin_layout().*field;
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
    const Coordinates c = element(*this, &TableLayout::bet_input_position);
    return {c.x_position * window_width, c.y_position * window_height};
}

}  // namespace vm
