#pragma once

// A throw-away app-data folder with a migrated database, and a small
// builder of game records, for the database, import and monitor tests.

#include "data/connection.h"
#include "data/migrations.h"
#include "hand_reader/records.h"
#include "util/event_sink.h"
#include "temp_folder/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

namespace vm::testing {

using TempDir = test::TempFolder;

// A migrated database in a fresh folder, and one open connection to it.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = establish_connection(dir.path());
        ASSERT_TRUE(c) << c.error();
        conn.emplace(std::move(*c));
        auto m = run_migrations(*conn);
        ASSERT_TRUE(m) << m.error();
    }
    sql::Connection& db() { return *conn; }

    // The single value of a query (as text; NULL as "NULL").
    std::string scalar(const std::string& query) {
        auto st = db().prepare(query);
        EXPECT_TRUE(st) << st.error();
        if (!st) return {};
        auto row = st->step();
        EXPECT_TRUE(row && *row) << query;
        if (!row || !*row) return {};
        return st->column_is_null(0) ? "NULL" : st->column_text(0);
    }
    // Every row of a query, columns joined by "|" (NULL as "NULL").
    std::vector<std::string> rows(const std::string& query) {
        std::vector<std::string> out;
        auto st = db().prepare(query);
        EXPECT_TRUE(st) << st.error();
        if (!st) return out;
        for (;;) {
            auto row = st->step();
            EXPECT_TRUE(row) << row.error();
            if (!row || !*row) break;
            std::string line;
            for (int c = 0; c < st->column_count(); ++c) {
                if (c) line += "|";
                line += st->column_is_null(c) ? "NULL" : st->column_text(c);
            }
            out.push_back(line);
        }
        return out;
    }

    TempDir dir{"db"};
    std::optional<sql::Connection> conn;
};

inline Decimal dec(const char* text) { return *Decimal::parse(text); }

inline std::chrono::sys_seconds at(int y, unsigned mo, unsigned d, int h = 12, int mi = 0, int s = 0) {
    using namespace std::chrono;
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// A cash game with the given result; players A and B unless said otherwise.
struct GameFields {
    std::string id;
    std::chrono::sys_seconds date = at(2025, 10, 20);
    const char* profit = "0";
    const char* stakes = "0.02";
    bool showdown = false;
    GameType type = GameType::Cash;
};

inline ParsedGame make_game(const GameFields& f) {
    ParsedGame g;
    g.id = f.id;
    g.players = {{"A", dec("2.00"), std::nullopt, SeatPosition::BigBlind},
                 {"B", dec("2.00"), std::nullopt, SeatPosition::SmallBlind}};
    for (uint8_t i = 0; i < 4; ++i) g.streets[i].street = Street(i);
    g.winner = g.players[0];
    g.pot_size = dec("0.03");
    g.stakes = dec(f.stakes);
    g.hero_profit = dec(f.profit);
    g.game_date = f.date;
    g.went_to_showdown = f.showdown;
    g.game_type = f.type;
    return g;
}

// Preflop actions "player:Kind" in order, e.g. {"B:Raise", "A:Call"}.
inline ParsedGame make_preflop_game(const std::string& id, const std::vector<std::string>& actions) {
    ParsedGame g = make_game({.id = id});
    for (const std::string& a : actions) {
        auto colon = a.find(':');
        std::string who = a.substr(0, colon), kind = a.substr(colon + 1);
        HandAction act;
        act.player = who;
        if (kind == "Check") act.action = ActionKind::Check;
        else if (kind == "Call") act.action = ActionKind::Call, act.amount = dec("0.02");
        else if (kind == "Raise") act.action = ActionKind::Raise, act.amount = dec("0.06");
        else act.action = ActionKind::Fold;
        g.streets[0].actions.push_back(act);
    }
    return g;
}

// Events as the pages would get them, in order; `on_event` runs under the
// sink's lock, so tests can look at the database at that moment.
class RecordingSink : public EventSink {
public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(name), payload});
        if (on_event) on_event(events_.back());
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const Event& e : events()) out.push_back(e.name + " " + e.payload.dump());
        return out;
    }
    std::function<void(const Event&)> on_event;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string golden_hands(const std::string& name) {
    std::ifstream in(std::string(VM_SOURCE_DIR) + "/tests/data/hands/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vm::testing
