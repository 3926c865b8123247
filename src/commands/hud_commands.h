#pragma once

#include "commands/command_table.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace vm {

struct AppState;

// The bodies of the window-monitor, layout-position and bet-entry commands.
// Each takes the monitor slot first; the texts for an empty slot differ by
// command as the pages expect them.
Result<nlohmann::ordered_json> start_window_monitoring(AppState& state, std::string_view token);
Result<nlohmann::ordered_json> stop_window_monitoring(AppState& state, std::string_view token);
Result<nlohmann::ordered_json> get_monitored_windows(AppState& state);
Result<nlohmann::ordered_json> toggle_click_through_mode(AppState& state);
Result<nlohmann::ordered_json> get_hud_position(AppState& state, const std::string& label);
Result<nlohmann::ordered_json> get_number_of_seats_for_table(AppState& state, const std::string& label);
Result<nlohmann::ordered_json> input_bet_big_blinds(AppState& state, const std::string& label,
                                                   std::string_view amount);
Result<nlohmann::ordered_json> input_bet_percentage_pot(AppState& state, const std::string& label,
                                                       uint32_t percentage);

// The nine position saves, told apart by the command's name.
Result<nlohmann::ordered_json> update_position(std::string_view command, AppHandle& app, AppState& state,
                                              const CommandArgs& args);

}  // namespace vm
