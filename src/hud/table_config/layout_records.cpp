#include "hud/table_config/layout_records.h"

#include "store/json_text.h"

#include <cmath>

namespace vm {
namespace {

using nlohmann::json;

// Reading stops at the first broken rule; the message is never shown.
struct Rejected {
    std::string message;
};

[[noreturn]] void reject(std::string message) { throw Rejected{std::move(message)}; }

struct NotFinite {};

json fraction(double v) {
    if (!std::isfinite(v)) throw NotFinite{};
    return v;
}

json write_position(const Position& p) {
    return json::object({{"height", fraction(p.height)},
                         {"width", fraction(p.width)},
                         {"x_position", fraction(p.x_position)},
                         {"y_position", fraction(p.y_position)}});
}

json write_coordinates(const Coordinates& c) {
    return json::object({{"x_position", fraction(c.x_position)}, {"y_position", fraction(c.y_position)}});
}

json write_table_position(const TablePosition& t) {
    return json::object({{"bet_history_positions", write_position(t.bet_history_positions)},
                         {"hud", write_position(t.hud)},
                         {"player_bet_positions", write_position(t.player_bet_positions)},
                         {"player_name_positions", write_position(t.player_name_positions)}});
}

json write_table_layout(const TableLayout& l) {
    json seats = json::object();
    for (const auto& [seat, position] : l.seats) seats[std::to_string(seat)] = write_table_position(position);
    return json::object({{"bet_input_position", write_coordinates(l.bet_input_position)},
                         {"bet_size_position", write_position(l.bet_size_position)},
                         {"call_button_position", write_position(l.call_button_position)},
                         {"pot_odds_position", write_position(l.pot_odds_position)},
                         {"pot_position", write_position(l.pot_position)},
                         {"rng_position", write_position(l.rng_position)},
                         {"seats", std::move(seats)}});
}

const json& member(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) reject(std::string("missing field `") + name + "`");
    return *it;
}

const json* optional_member(const json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Object or array form; returns true for the object form.
bool record_form(const json& v, const char* record, std::size_t min_elements, std::size_t max_elements) {
    if (v.is_object()) return true;
    if (v.is_array()) {
        if (v.size() < min_elements || v.size() > max_elements)
            reject(std::string("invalid length ") + std::to_string(v.size()) + " for " + record);
        return false;
    }
    reject(std::string("invalid type for ") + record);
}

double read_fraction(const json& v) {
    if (!v.is_number()) reject("expected a number");
    return v.get<double>();
}

bool read_switch(const json& v) {
    if (!v.is_boolean()) reject("expected a boolean");
    return v.get<bool>();
}

Position read_position(const json& v) {
    if (record_form(v, "Position", 4, 4)) {
        return {read_fraction(member(v, "x_position")), read_fraction(member(v, "y_position")),
                read_fraction(member(v, "width")), read_fraction(member(v, "height"))};
    }
    return {read_fraction(v[0]), read_fraction(v[1]), read_fraction(v[2]), read_fraction(v[3])};
}

Coordinates read_coordinates(const json& v) {
    if (record_form(v, "Coordinates", 2, 2))
        return {read_fraction(member(v, "x_position")), read_fraction(member(v, "y_position"))};
    return {read_fraction(v[0]), read_fraction(v[1])};
}

TablePosition read_table_position(const json& v) {
    if (record_form(v, "TablePosition", 4, 4)) {
        return {read_position(member(v, "hud")), read_position(member(v, "player_name_positions")),
                read_position(member(v, "player_bet_positions")), read_position(member(v, "bet_history_positions"))};
    }
    return {read_position(v[0]), read_position(v[1]), read_position(v[2]), read_position(v[3])};
}

// A seat's member name must be a JSON integer in full, within 32 bits.
std::uint32_t read_seat_number(const std::string& name) {
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) reject("invalid seat " + name);
    std::uint64_t n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') reject("invalid seat " + name);
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFull) reject("invalid seat " + name);
    return static_cast<std::uint32_t>(n);
}

std::map<std::uint32_t, TablePosition> read_seats(const json& v) {
    if (!v.is_object()) reject("seats must be an object");
    std::map<std::uint32_t, TablePosition> seats;
    for (auto it = v.begin(); it != v.end(); ++it) seats[read_seat_number(it.key())] = read_table_position(it.value());
    return seats;
}

TableLayout read_table_layout(const json& v) {
    TableLayout l;
    if (record_form(v, "TableLayout", 6, 7)) {
        l.seats = read_seats(member(v, "seats"));
        l.pot_position = read_position(member(v, "pot_position"));
        l.bet_size_position = read_position(member(v, "bet_size_position"));
        l.bet_input_position = read_coordinates(member(v, "bet_input_position"));
        l.call_button_position = read_position(member(v, "call_button_position"));
        l.rng_position = read_position(member(v, "rng_position"));
        if (const json* p = optional_member(v, "pot_odds_position")) l.pot_odds_position = read_position(*p);
        return l;
    }
    l.seats = read_seats(v[0]);
    l.pot_position = read_position(v[1]);
    l.bet_size_position = read_position(v[2]);
    l.bet_input_position = read_coordinates(v[3]);
    l.call_button_position = read_position(v[4]);
    l.rng_position = read_position(v[5]);
    if (v.size() == 7) l.pot_odds_position = read_position(v[6]);
    return l;
}

std::map<std::string, TableLayout, std::less<>> read_tables(const json& v) {
    if (!v.is_object()) reject("tables must be an object");
    std::map<std::string, TableLayout, std::less<>> tables;
    for (auto it = v.begin(); it != v.end(); ++it) tables[it.key()] = read_table_layout(it.value());
    return tables;
}

PositionsConfig read_positions_config(const json& v) {
    if (record_form(v, "PositionsConfig", 2, 2))
        return {read_tables(member(v, "tables")), read_table_layout(member(v, "default_positions"))};
    return {read_tables(v[0]), read_table_layout(v[1])};
}

OverlaySettings read_overlay_settings(const json& v) {
    OverlaySettings s;
    if (record_form(v, "OverlaySettings", 0, 3)) {
        if (const json* p = optional_member(v, "bet_size_enabled")) s.bet_size_enabled = read_switch(*p);
        if (const json* p = optional_member(v, "rng_enabled")) s.rng_enabled = read_switch(*p);
        if (const json* p = optional_member(v, "pot_odds_enabled")) s.pot_odds_enabled = read_switch(*p);
        return s;
    }
    if (v.size() > 0) s.bet_size_enabled = read_switch(v[0]);
    if (v.size() > 1) s.rng_enabled = read_switch(v[1]);
    if (v.size() > 2) s.pot_odds_enabled = read_switch(v[2]);
    return s;
}

template <class T, class F>
Result<T> reading(F read) {
    try {
        return read();
    } catch (const Rejected& r) {
        return Result<T>::failure(r.message);
    }
}

template <class F>
Result<json> writing(F write) {
    try {
        return write();
    } catch (const NotFinite&) {
        return Result<json>::failure("a position value is not a finite number");
    }
}

}  // namespace

std::string_view table_type_name(TableType type) {
    switch (type) {
    case TableType::six_max_ring: return "6-max-ring";
    case TableType::eight_max_ring: return "8-max-ring";
    case TableType::nine_max_ring: return "9-max-ring";
    }
    return "6-max-ring";
}

Result<json> serialize_positions_config(const PositionsConfig& config) {
    return writing([&] {
        json tables = json::object();
        for (const auto& [name, layout] : config.tables) tables[name] = write_table_layout(layout);
        return json::object({{"default_positions", write_table_layout(config.default_positions)},
                             {"tables", std::move(tables)}});
    });
}

Result<json> serialize_table_layout(const TableLayout& layout) {
    return writing([&] { return write_table_layout(layout); });
}

json serialize_overlay_settings(const OverlaySettings& s) {
    return json::object(
        {{"bet_size_enabled", s.bet_size_enabled}, {"pot_odds_enabled", s.pot_odds_enabled}, {"rng_enabled", s.rng_enabled}});
}

Result<PositionsConfig> deserialize_positions_config(const json& value) {
    return reading<PositionsConfig>([&] { return read_positions_config(value); });
}

Result<TableLayout> deserialize_table_layout(const json& value) {
    return reading<TableLayout>([&] { return read_table_layout(value); });
}

Result<OverlaySettings> deserialize_overlay_settings(const json& value) {
    return reading<OverlaySettings>([&] { return read_overlay_settings(value); });
}

std::string serialize_overlay_settings_text(const OverlaySettings& s) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    return std::string("{\"bet_size_enabled\":") + flag(s.bet_size_enabled) + ",\"rng_enabled\":" + flag(s.rng_enabled) +
           ",\"pot_odds_enabled\":" + flag(s.pot_odds_enabled) + "}";
}

std::string format_position(const Position& p) {
    return "Position { x_position: " + format_double(p.x_position) + ", y_position: " + format_double(p.y_position) +
           ", width: " + format_double(p.width) + ", height: " + format_double(p.height) + " }";
}

}  // namespace vm
