// hh_dump FILE|FOLDER...: one JSON line per mapped game on standard output,
// the mapping's report lines and unreadable files on standard error.

#include "hand_reader/hand_reader.h"
#include "util/report.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>

namespace {

using nlohmann::ordered_json;
using namespace vm;

const char* name_of(SeatPosition p) {
    static const char* names[] = {"BigBlind", "SmallBlind", "Button", "CutOff", "HighJack", "LowJack",
                                  "UnderTheGun", "UnderTheGunMinusOne", "UnderTheGunMinusTwo"};
    return names[size_t(p)];
}
const char* name_of(ActionKind a) {
    static const char* names[] = {"Check", "Call", "Raise", "Fold"};
    return names[size_t(a)];
}
const char* name_of(Street s) {
    static const char* names[] = {"PreFlop", "Flop", "Turn", "River"};
    return names[size_t(s)];
}
const char* name_of(GameType t) {
    static const char* names[] = {"Cash", "Tournament", "SpingAndGo"};
    return names[size_t(t)];
}

std::string card_text(const Card& c) {
    return std::string(1, "23456789TJQKA"[size_t(c.rank)]) + "dhcs"[size_t(c.suit)];
}

ordered_json player_json(const HandPlayer& p) {
    ordered_json j;
    j["name"] = p.name;
    j["stack_size"] = p.stack_size.to_string();
    j["cards"] = p.cards ? ordered_json::array({card_text(p.cards->first), card_text(p.cards->second)}) : ordered_json();
    j["position"] = name_of(p.position);
    return j;
}

std::string date_text(std::chrono::sys_seconds t) {
    using namespace std::chrono;
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{t - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    return buf;
}

ordered_json game_json(const ParsedGame& g) {
    ordered_json j;
    j["id"] = g.id;
    j["players"] = ordered_json::array();
    for (const auto& p : g.players) j["players"].push_back(player_json(p));
    j["streets"] = ordered_json::array();
    for (const auto& s : g.streets) {
        ordered_json actions = ordered_json::array();
        for (const auto& a : s.actions) {
            ordered_json aj;
            aj["player"] = a.player;
            aj["amount"] = a.amount ? ordered_json(a.amount->to_string()) : ordered_json();
            aj["action"] = name_of(a.action);
            actions.push_back(aj);
        }
        j["streets"].push_back(ordered_json{{"actions", actions}, {"street", name_of(s.street)}});
    }
    j["winner"] = player_json(g.winner);
    j["pot_size"] = g.pot_size.to_string();
    j["stakes"] = g.stakes.to_string();
    j["hero_profit"] = g.hero_profit.to_string();
    j["game_date"] = date_text(g.game_date);
    j["flop"] = g.flop ? ordered_json::array({card_text((*g.flop)[0]), card_text((*g.flop)[1]), card_text((*g.flop)[2])})
                       : ordered_json();
    j["turn"] = g.turn ? ordered_json(card_text(*g.turn)) : ordered_json();
    j["river"] = g.river ? ordered_json(card_text(*g.river)) : ordered_json();
    j["went_to_showdown"] = g.went_to_showdown;
    j["game_type"] = name_of(g.game_type);
    j["game_state"] = name_of(g.game_state);
    return j;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hh_dump FILE|FOLDER...\n");
        return 2;
    }
    int status = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (std::filesystem::is_directory(argv[i], ec)) {
            auto listed = collect_history_files({argv[i]});
            if (!listed) {
                report_line(listed.error());
                status = 1;
                continue;
            }
            files.insert(files.end(), listed->begin(), listed->end());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    for (const auto& f : files) {
        // One file that cannot be read or mapped costs only itself.
        try {
            auto hands = read_hand_file(f);
            if (!hands) {
                report_line(hands.error());
                status = 1;
                continue;
            }
            for (const auto& g : map_games(std::move(*hands))) print_line(game_json(g).dump());
        } catch (...) {
            report_line(thrown_read_text(f));
            status = 1;
        }
    }
    return status;
}
