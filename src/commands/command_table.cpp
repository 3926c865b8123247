#include "commands/command_table.h"
#include "util/quoted_input.h"

#include "core/app_state.h"
#include "startup/config_file.h"
#include "auth/protected_command.h"
#include "commands/history_monitoring.h"
#include "commands/hud_commands.h"
#include "data/queries.h"
#include "hud/table_config/overlay_settings_commands.h"
#include "import/import.h"
#include "ocr/debug_ocr.h"

#include <utility>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;
constexpr ArgKind T = ArgKind::text;
constexpr ArgKind N = ArgKind::number;
constexpr ArgKind U = ArgKind::unsigned_int;
constexpr ArgKind B = ArgKind::boolean;
constexpr ArgKind L = ArgKind::text_list;

constexpr bool SYNC = true;
constexpr bool ASYNC = false;
constexpr bool STATE = true;
constexpr bool NO_STATE = false;

constexpr bool PERIOD = true;
constexpr bool WHOLE = false;

// The period bounds are read only after the token and the permission, so a
// caller without them learns nothing from a bad bound.
CommandBody summary(SummaryUnit unit, bool period) {
    return [unit, period](const CommandContext& c) -> Result<Json> {
        if (auto gate = authorize_protected_command(c.args.text("token"), CommandAccess::view_analytics); !gate) {
            return Result<Json>::failure(gate.error());
        }
        if (!period) return unit == SummaryUnit::Dollars ? get_summary_dollars(c.app) : get_summary_big_blinds(c.app);
        const std::string& start = c.args.text("start_date");
        const std::string& end = c.args.text("end_date");
        return unit == SummaryUnit::Dollars ? get_summary_dollars_for_period(c.app, start, end)
                                            : get_summary_big_blinds_for_period(c.app, start, end);
    };
}

std::vector<CommandSpec> build_table() {
    std::vector<CommandSpec> t;
    auto add = [&](std::string_view name, bool sync, bool state, std::vector<ArgSpec> args, CommandBody body = {}) {
        t.push_back(CommandSpec{name, sync, state, std::move(args), std::move(body)});
    };

    add("run_import", ASYNC, NO_STATE, {{"paths", L}},
        [](const CommandContext& c) { return run_import(c.args.text_list("paths"), c.app); });

    // The token-protected commands: the token, and the permission where it
    // is needed, before anything else.
    add("get_summary_dollars", ASYNC, NO_STATE, {{"token", T}}, summary(SummaryUnit::Dollars, WHOLE));
    add("get_summary_dollars_for_period", ASYNC, NO_STATE, {{"token", T}, {"start_date", T}, {"end_date", T}},
        summary(SummaryUnit::Dollars, PERIOD));
    add("get_summary_big_blinds", ASYNC, NO_STATE, {{"token", T}}, summary(SummaryUnit::BigBlinds, WHOLE));
    add("get_summary_big_blinds_for_period", ASYNC, NO_STATE, {{"token", T}, {"start_date", T}, {"end_date", T}},
        summary(SummaryUnit::BigBlinds, PERIOD));
    add("start_window_monitoring", ASYNC, STATE, {{"token", T}}, [](const CommandContext& c) { return start_window_monitoring(*c.state, c.args.text("token")); });
    add("stop_window_monitoring", ASYNC, STATE, {{"token", T}}, [](const CommandContext& c) { return stop_window_monitoring(*c.state, c.args.text("token")); });
    add("start_hand_history_monitoring", ASYNC, STATE, {{"token", T}}, [](const CommandContext& c) {
        return start_hand_history_monitoring(c.app, *c.state, c.args.text("token"), c.services.make_history_monitor);
    });
    add("stop_hand_history_monitoring", ASYNC, STATE, {{"token", T}}, [](const CommandContext& c) {
        return stop_hand_history_monitoring(*c.state, c.args.text("token"));
    });

    // Window monitor, layout positions and bet entry.
    add("get_monitored_windows", ASYNC, STATE, {}, [](const CommandContext& c) { return get_monitored_windows(*c.state); });
    add("toggle_click_through_mode", ASYNC, STATE, {},
        [](const CommandContext& c) { return toggle_click_through_mode(*c.state); });
    auto save = [](std::string_view name) {
        return [name](const CommandContext& c) { return update_position(name, c.app, *c.state, c.args); };
    };
    add("update_hud_position", ASYNC, STATE, {{"label", T}, {"seatNumber", U}, {"x", N}, {"y", N}},
        save("update_hud_position"));
    add("update_player_name_position", ASYNC, STATE,
        {{"label", T}, {"seatNumber", U}, {"x", N}, {"y", N}, {"elementWidth", N}, {"elementHeight", N}},
        save("update_player_name_position"));
    add("update_player_bet_position", ASYNC, STATE,
        {{"label", T}, {"seatNumber", U}, {"x", N}, {"y", N}, {"elementWidth", N}, {"elementHeight", N}},
        save("update_player_bet_position"));
    add("update_pot_position", ASYNC, STATE,
        {{"label", T}, {"x", N}, {"y", N}, {"elementWidth", N}, {"elementHeight", N}}, save("update_pot_position"));
    add("update_bet_history_position", ASYNC, STATE, {{"label", T}, {"seatNumber", U}, {"x", N}, {"y", N}},
        save("update_bet_history_position"));
    add("update_bet_size_position", ASYNC, STATE, {{"label", T}, {"x", N}, {"y", N}}, save("update_bet_size_position"));
    add("update_bet_input_position", ASYNC, STATE, {{"label", T}, {"x", N}, {"y", N}},
        save("update_bet_input_position"));
    add("update_rng_position", ASYNC, STATE, {{"label", T}, {"x", N}, {"y", N}}, save("update_rng_position"));
    add("update_pot_odds_position", ASYNC, STATE, {{"label", T}, {"x", N}, {"y", N}}, save("update_pot_odds_position"));
    add("get_hud_position", ASYNC, STATE, {{"label", T}},
        [](const CommandContext& c) { return get_hud_position(*c.state, c.args.text("label")); });
    add("get_number_of_seats_for_table", ASYNC, STATE, {{"label", T}},
        [](const CommandContext& c) { return get_number_of_seats_for_table(*c.state, c.args.text("label")); });
    add("input_bet_big_blinds", ASYNC, STATE, {{"label", T}, {"amount", T}}, [](const CommandContext& c) {
        return input_bet_big_blinds(*c.state, c.args.text("label"), c.args.text("amount"));
    });
    add("input_bet_percentage_pot", ASYNC, STATE, {{"label", T}, {"percentage", U}}, [](const CommandContext& c) {
        return input_bet_percentage_pot(*c.state, c.args.text("label"), c.args.unsigned_int("percentage"));
    });

    // The five that run on the main thread.
    add("get_history", SYNC, NO_STATE, {}, [](const CommandContext& c) { return get_history(c.app); });
    add("get_app_config", SYNC, NO_STATE, {}, [](const CommandContext& c) { return get_app_config(c.app); });
    add("debug_ocr_file", SYNC, STATE, {{"filePath", T}}, [](const CommandContext& c) -> Result<Json> {
        auto text = debug_ocr_file(*c.state, c.args.text("filePath"));
        if (!text) return Result<Json>::failure(text.error());
        return Json(std::move(*text));
    });
    add("get_overlay_settings_cmd", SYNC, NO_STATE, {},
        [](const CommandContext& c) { return get_overlay_settings_cmd(c.app); });
    add("set_overlay_settings_cmd", SYNC, NO_STATE, {{"betSizeEnabled", B}, {"rngEnabled", B}, {"potOddsEnabled", B}},
        [](const CommandContext& c) {
            return set_overlay_settings_cmd(c.app, c.args.boolean("betSizeEnabled"), c.args.boolean("rngEnabled"),
                                            c.args.boolean("potOddsEnabled"));
        });
    return t;
}

const std::vector<CommandSpec>& table() {
    static const std::vector<CommandSpec> t = build_table();
    return t;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& spec : table()) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + quoted_input(name) + " not found";
}


}  // namespace vm
