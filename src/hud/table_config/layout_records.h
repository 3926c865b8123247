#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vm {

// Every fraction is of the table window's width or height, so one layout
// serves any window size. Values are neither validated nor clamped.
struct Position {
    double x_position = 0.0;
    double y_position = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool operator==(const Position&) const = default;
};

struct Coordinates {
    double x_position = 0.0;
    double y_position = 0.0;
    bool operator==(const Coordinates&) const = default;
};

struct TablePosition {
    Position hud;
    Position player_name_positions;
    Position player_bet_positions;
    Position bet_history_positions;
    bool operator==(const TablePosition&) const = default;
};

// The area that stands in for any element a layout does not give.
inline constexpr Position DEFAULT_AREA{0.1, 0.1, 0.1, 0.1};

struct TableLayout {
    std::map<std::uint32_t, TablePosition> seats;
    Position pot_position;
    Position bet_size_position;
    Coordinates bet_input_position;
    Position call_button_position;
    Position rng_position;
    Position pot_odds_position = DEFAULT_AREA;
    bool operator==(const TableLayout&) const = default;
};

struct PositionsConfig {
    std::map<std::string, TableLayout, std::less<>> tables;
    TableLayout default_positions;  // only its seats are read
    bool operator==(const PositionsConfig&) const = default;
};

struct OverlaySettings {
    bool bet_size_enabled = true;
    bool rng_enabled = true;
    bool pot_odds_enabled = true;
    bool operator==(const OverlaySettings&) const = default;
};

enum class TableType : std::uint8_t { six_max_ring = 0, eight_max_ring = 1, nine_max_ring = 2 };

// The key of the table type's layout under `tables`.
std::string_view table_type_name(TableType type);

// The stored JSON form: every record an object whose members stand in byte
// order of their names (nlohmann::json keeps that order). Fails only on a
// fraction that is not finite, which JSON cannot hold.
Result<nlohmann::json> serialize_positions_config(const PositionsConfig& config);
Result<nlohmann::json> serialize_table_layout(const TableLayout& layout);
nlohmann::json serialize_overlay_settings(const OverlaySettings& settings);

// Reading a stored value: a record is an object (members by exact name, in
// any order, unknown members skipped) or an array (the fields in
// declaration order). Any broken rule rejects the whole value.
Result<PositionsConfig> deserialize_positions_config(const nlohmann::json& value);
Result<TableLayout> deserialize_table_layout(const nlohmann::json& value);
Result<OverlaySettings> deserialize_overlay_settings(const nlohmann::json& value);

// The compact text the pages receive: bet_size_enabled, rng_enabled,
// pot_odds_enabled in this order, no blanks.
std::string serialize_overlay_settings_text(const OverlaySettings& settings);

// "Position { x_position: 0.5, y_position: 0.25, width: 0.0, height: 0.0 }"
std::string format_position(const Position& position);

}  // namespace vm
