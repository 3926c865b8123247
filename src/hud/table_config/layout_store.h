#pragma once

#include "core/app_handle.h"
#include "hud/table_config/layout_records.h"
#include "util/result.h"

#include <cstdint>

namespace vm {

// The HUD settings file of the app-data folder: "positions" holds the
// PositionsConfig, "overlay_settings" the OverlaySettings.
inline constexpr const char* HUD_CONFIG_STORE = "hud-config.json";

// Never fails: an absent or unreadable stored layout gives
// default_positions_config().
PositionsConfig load_positions_config(AppHandle& app);

// Swaps the in-memory layout for a copy of `config`; nothing when the
// application state is not registered yet.
void update_positions_state(AppHandle& app, const PositionsConfig& config);

// Never fails: whatever is not stored or not readable is on.
OverlaySettings load_overlay_settings(AppHandle& app);
Result<void> save_overlay_settings(AppHandle& app, const OverlaySettings& settings);

// The position savers: pixels relative to the table window's top-left
// corner, stored as fractions of the window's width and height (0 where
// that dimension is not positive). Each reads the stored layout, changes
// one field, saves the file and then refreshes the in-memory layout. The
// caller keeps two saves from running at once.
Result<void> save_hud_position(AppHandle& app, TableType type, std::uint32_t seat, double x, double y,
                               double window_width, double window_height);
Result<void> save_player_name_position(AppHandle& app, TableType type, std::uint32_t seat, double x, double y,
                                       double element_width, double element_height, double window_width,
                                       double window_height);
Result<void> save_player_bet_position(AppHandle& app, TableType type, std::uint32_t seat, double x, double y,
                                      double element_width, double element_height, double window_width,
                                      double window_height);
Result<void> save_bet_history_position(AppHandle& app, TableType type, std::uint32_t seat, double x, double y,
                                       double window_width, double window_height);
Result<void> save_pot_position(AppHandle& app, TableType type, double x, double y, double element_width,
                               double element_height, double window_width, double window_height);
Result<void> save_bet_size_position(AppHandle& app, TableType type, double x, double y, double window_width,
                                    double window_height);
Result<void> save_bet_input_position(AppHandle& app, TableType type, double x, double y, double window_width,
                                     double window_height);
Result<void> save_rng_position(AppHandle& app, TableType type, double x, double y, double window_width,
                               double window_height);
Result<void> save_pot_odds_position(AppHandle& app, TableType type, double x, double y, double window_width,
                                    double window_height);

}  // namespace vm
