#include "commands/hud_commands.h"

#include "auth/protected_command.h"
#include "core/app_state.h"
#include "hud/table/bet_entry.h"
#include "hud/table_config/layout_store.h"
#include "hud/window_monitor/window_monitor.h"
#include "platform/platform.h"

#include <mutex>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;
using R = Result<Json>;

const char* kNoWindowMonitor = "Window monitor not initialized";
const char* kNoMonitor = "Monitor not initialized";

R not_found(std::string_view label) {
    return R::failure("Table with label '" + std::string(label) + "' not found");
}

R reply(const Result<void>& r) {
    if (!r) return R::failure(r.error());
    return Json(nullptr);
}

}  // namespace

R start_window_monitoring(AppState& state, std::string_view token) {
    if (auto gate = authorize_protected_command(token, CommandAccess::signed_in); !gate) return R::failure(gate.error());
    std::lock_guard lock(state.monitor_mutex);
    if (!state.monitor) return R::failure(kNoWindowMonitor);
    // A loop that could never list a window would stand for monitoring
    // that does not happen.
    if (auto why = platform::tables_unreachable()) return R::failure(*why);
    return reply(state.monitor->start());
}

R stop_window_monitoring(AppState& state, std::string_view token) {
    if (auto gate = authorize_protected_command(token, CommandAccess::signed_in); !gate) return R::failure(gate.error());
    std::lock_guard lock(state.monitor_mutex);
    if (!state.monitor) return R::failure(kNoWindowMonitor);
    state.monitor->stop();
    return Json(nullptr);
}

R get_monitored_windows(AppState& state) {
    std::lock_guard lock(state.monitor_mutex);
    if (!state.monitor) return R::failure(kNoWindowMonitor);
    return monitored_windows_json(state.monitor->list_tables());
}

R toggle_click_through_mode(AppState& state) {
    std::lock_guard lock(state.monitor_mutex);
    if (!state.monitor) return R::failure(kNoMonitor);
    state.monitor->toggle_click_through();
    return Json(nullptr);
}

R get_hud_position(AppState& state, const std::string& label) {
    std::lock_guard lock(state.monitor_mutex);
    if (!state.monitor) return R::failure(kNoMonitor);
    if (!state.monitor->emit_table_positions(label)) return not_found(label);
    return Json(nullptr);
}

R get_number_of_seats_for_table(AppState& state, const std::string& label) {
    std::lock_guard lock(state.monitor_mutex);
    if (!state.monitor) return R::failure(kNoMonitor);
    auto seats = state.monitor->seat_count(label);
    if (!seats) return not_found(label);
    return Json(*seats);
}

R input_bet_big_blinds(AppState& state, const std::string& label, std::string_view amount) {
    // The slot stays taken until the bet is typed.
    std::lock_guard lock(state.monitor_mutex);
    if (!state.monitor) return R::failure(kNoMonitor);
    auto table = state.monitor->find_table(label);
    if (!table) return not_found(label);
    return reply(enter_bet_in_big_blinds(*table, amount));
}

R input_bet_percentage_pot(AppState& state, const std::string& label, uint32_t percentage) {
    std::shared_ptr<HudTable> table;
    {
        std::lock_guard lock(state.monitor_mutex);
        if (!state.monitor) return R::failure(kNoMonitor);
        table = state.monitor->find_table(label);
    }
    if (!table) return not_found(label);
    return reply(enter_bet_pot_percentage(*table, percentage));
}

R update_position(std::string_view command, AppHandle& app, AppState& state, const CommandArgs& args) {
    // The slot is held through the save, so two saves never interleave.
    std::lock_guard lock(state.monitor_mutex);
    if (!state.monitor) return R::failure(kNoMonitor);
    const std::string& label = args.text("label");
    auto table = state.monitor->find_table(label);
    if (!table) return not_found(label);
    // The size the HUD page's pixels came from: the one the table's resolver
    // holds now, not the one at detection.
    const auto [w, h] = table->resolver_size();
    const TableType type = table->table_type();
    auto num = [&](const char* key) { return args.number(key); };
    if (command == "update_hud_position")
        return reply(save_hud_position(app, type, args.unsigned_int("seatNumber"), num("x"), num("y"), w, h));
    if (command == "update_player_name_position")
        return reply(save_player_name_position(app, type, args.unsigned_int("seatNumber"), num("x"), num("y"),
                                               num("elementWidth"), num("elementHeight"), w, h));
    if (command == "update_player_bet_position")
        return reply(save_player_bet_position(app, type, args.unsigned_int("seatNumber"), num("x"), num("y"),
                                              num("elementWidth"), num("elementHeight"), w, h));
    if (command == "update_bet_history_position")
        return reply(save_bet_history_position(app, type, args.unsigned_int("seatNumber"), num("x"), num("y"), w, h));
    if (command == "update_pot_position")
        return reply(save_pot_position(app, type, num("x"), num("y"), num("elementWidth"), num("elementHeight"), w, h));
    if (command == "update_bet_size_position") return reply(save_bet_size_position(app, type, num("x"), num("y"), w, h));
    if (command == "update_bet_input_position")
        return reply(save_bet_input_position(app, type, num("x"), num("y"), w, h));
    if (command == "update_rng_position") return reply(save_rng_position(app, type, num("x"), num("y"), w, h));
    if (command == "update_pot_odds_position")
        return reply(save_pot_odds_position(app, type, num("x"), num("y"), w, h));
    return R::failure("Command " + std::string(command) + " not found");
}

}  // namespace vm
