#include "hud/table_config/layout_store.h"

#include "core/app_state.h"
#include "hud/table_config/default_layout.h"
#include "hud/table_config/layout_state.h"
#include "store/kv_store.h"
#include "util/report.h"

#include <functional>
#include <mutex>

namespace vm {
namespace {

constexpr TablePosition NEW_SEAT{DEFAULT_AREA, DEFAULT_AREA, DEFAULT_AREA, DEFAULT_AREA};

// A dimension that is not positive (or not a number) gives 0 fractions.
double fraction_of(double pixels, double extent) { return extent > 0 ? pixels / extent : 0.0; }

Position area(double x, double y, double w, double h, double window_width, double window_height) {
    return {fraction_of(x, window_width), fraction_of(y, window_height), fraction_of(w, window_width),
            fraction_of(h, window_height)};
}

Position point(double x, double y, double window_width, double window_height) {
    return area(x, y, 0, 0, window_width, window_height);
}

Result<std::shared_ptr<KvStore>> open_hud_store(AppHandle& app) { return app.stores().open(HUD_CONFIG_STORE); }

PositionsConfig stored_positions(KvStore& store) {
    if (auto value = store.get("positions")) {
        if (auto config = deserialize_positions_config(*value)) return std::move(config).value();
    }
    return default_positions_config();
}

// A stored member that the reading rules refuse is read as the defaults; the
// save about to replace it would lose it without a trace, so the file as it
// is goes aside first.
Result<void> keep_unreadable_member(KvStore& store, const char* key,
                                    const std::function<Result<void>(const nlohmann::json&)>& read) {
    auto value = store.get(key);
    if (!value) return Ok{};
    auto readable = read(*value);
    if (readable) return Ok{};
    return store.keep_copy_aside(std::string(key) + ": " + readable.error());
}

// The common steps of every saver: the stored layout of the table type
// (seeded from the built-in layout, never from the stored default
// positions), one change, the save, then the in-memory refresh.
Result<void> change_layout(AppHandle& app, TableType type, const std::function<void(TableLayout&)>& change) {
    auto store = open_hud_store(app);
    if (!store) return Result<void>::failure(store.error());
    auto kept = keep_unreadable_member(**store, "positions", [](const nlohmann::json& v) -> Result<void> {
        auto config = deserialize_positions_config(v);
        if (!config) return Result<void>::failure(config.error());
        return Ok{};
    });
    if (!kept) return kept;
    PositionsConfig config = stored_positions(**store);
    auto name = table_type_name(type);
    auto table = config.tables.find(name);
    if (table == config.tables.end()) table = config.tables.emplace(std::string(name), default_table_layout()).first;
    change(table->second);

    auto value = serialize_positions_config(config);
    if (!value) return Result<void>::failure(value.error());
    (*store)->set("positions", std::move(value).value());
    auto saved = (*store)->save();
    if (!saved) return saved;
    update_positions_state(app, config);
    return Ok{};
}

TablePosition& seat_of(TableLayout& layout, std::uint32_t seat) {
    return layout.seats.try_emplace(seat, NEW_SEAT).first->second;
}

void print_seat_lines(const char* what, std::uint32_t seat, const Position& stored) {
    print_line(std::string("Updated ") + what + " position seat number: " + std::to_string(seat));
    print_line(std::string("Updated ") + what + " position: " + format_position(stored));
}

}  // namespace

PositionsConfig load_positions_config(AppHandle& app) {
    auto store = open_hud_store(app);
    if (!store) return default_positions_config();
    return stored_positions(**store);
}

void update_positions_state(AppHandle& app, const PositionsConfig& config) {
    AppState* state = app.state();
    if (state == nullptr || !state->positions_config) return;
    PositionsConfig copy = config;
    {
        std::unique_lock lock(state->positions_config->mutex);
        std::swap(state->positions_config->config, copy);
    }
    // the old layout is freed here, outside the lock
}

OverlaySettings load_overlay_settings(AppHandle& app) {
    auto store = open_hud_store(app);
    if (!store) return {};
    auto value = (*store)->get("overlay_settings");
    if (!value) return {};
    auto settings = deserialize_overlay_settings(*value);
    return settings ? *settings : OverlaySettings{};
}

Result<void> save_overlay_settings(AppHandle& app, const OverlaySettings& settings) {
    auto store = open_hud_store(app);
    if (!store) return Result<void>::failure(store.error());
    auto kept = keep_unreadable_member(**store, "overlay_settings", [](const nlohmann::json& v) -> Result<void> {
        auto stored = deserialize_overlay_settings(v);
        if (!stored) return Result<void>::failure(stored.error());
        return Ok{};
    });
    if (!kept) return kept;
    (*store)->set("overlay_settings", serialize_overlay_settings(settings));
    return (*store)->save();
}

Result<void> save_hud_position(AppHandle& app, TableType type, std::uint32_t seat, double x, double y,
                               double window_width, double window_height) {
    return change_layout(app, type, [&](TableLayout& l) {
        auto& stored = seat_of(l, seat).hud;
        stored = point(x, y, window_width, window_height);
        print_seat_lines("HUD", seat, stored);
    });
}

Result<void> save_player_name_position(AppHandle& app, TableType type, std::uint32_t seat, double x, double y,
                                       double element_width, double element_height, double window_width,
                                       double window_height) {
    Position computed = area(x, y, element_width, element_height, window_width, window_height);
    print_line("Updating player name position: " + format_position(computed));
    return change_layout(app, type, [&](TableLayout& l) {
        auto& stored = seat_of(l, seat).player_name_positions;
        stored = computed;
        print_seat_lines("player name", seat, stored);
    });
}

Result<void> save_player_bet_position(AppHandle& app, TableType type, std::uint32_t seat, double x, double y,
                                      double element_width, double element_height, double window_width,
                                      double window_height) {
    return change_layout(app, type, [&](TableLayout& l) {
        auto& stored = seat_of(l, seat).player_bet_positions;
        stored = area(x, y, element_width, element_height, window_width, window_height);
        print_seat_lines("player bet", seat, stored);
    });
}

Result<void> save_bet_history_position(AppHandle& app, TableType type, std::uint32_t seat, double x, double y,
                                       double window_width, double window_height) {
    return change_layout(app, type, [&](TableLayout& l) {
        auto& stored = seat_of(l, seat).bet_history_positions;
        stored = point(x, y, window_width, window_height);
        print_seat_lines("bet history", seat, stored);
    });
}

Result<void> save_pot_position(AppHandle& app, TableType type, double x, double y, double element_width,
                               double element_height, double window_width, double window_height) {
    return change_layout(app, type, [&](TableLayout& l) {
        l.pot_position = area(x, y, element_width, element_height, window_width, window_height);
    });
}

Result<void> save_bet_size_position(AppHandle& app, TableType type, double x, double y, double window_width,
                                    double window_height) {
    return change_layout(app, type,
                         [&](TableLayout& l) { l.bet_size_position = point(x, y, window_width, window_height); });
}

Result<void> save_bet_input_position(AppHandle& app, TableType type, double x, double y, double window_width,
                                     double window_height) {
    return change_layout(app, type, [&](TableLayout& l) {
        l.bet_input_position = {fraction_of(x, window_width), fraction_of(y, window_height)};
    });
}

Result<void> save_rng_position(AppHandle& app, TableType type, double x, double y, double window_width,
                               double window_height) {
    return change_layout(app, type,
                         [&](TableLayout& l) { l.rng_position = point(x, y, window_width, window_height); });
}

Result<void> save_pot_odds_position(AppHandle& app, TableType type, double x, double y, double window_width,
                                    double window_height) {
    return change_layout(app, type,
                         [&](TableLayout& l) { l.pot_odds_position = point(x, y, window_width, window_height); });
}

}  // namespace vm
