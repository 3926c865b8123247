#pragma once

#include "hud/table_config/layout_records.h"

#include <cstdint>
#include <string_view>

namespace vm {

// The built-in six-seat layout (seats 0 to 8, 6 to 8 placeholders); a new
// value on each call.
TableLayout default_table_layout();

// The seat positions for a seat that no layout holds.
TablePosition builtin_seat_default();

// No table layouts, the built-in layout as default_positions: what an
// absent or unreadable stored layout gives.
PositionsConfig default_positions_config();

// A seat's positions: the table type's own layout, else default_positions,
// else the built-in seat default. The caller holds the layout's read lock.
TablePosition lookup_table_position(const PositionsConfig& config, std::string_view table_type, std::uint32_t seat);

}  // namespace vm
