#include "support/test_db.h"

#include "data/packed_game.h"
#include "data/save.h"
#include "hand_reader/hand_reader.h"
#include "hands/hand_generator.h"

namespace vm {
namespace {

using testing::dec;

std::vector<ParsedGame> generated(size_t n, uint64_t seed) {
    std::string text = test::generate_hand_history(n, seed);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = std::min(text.find('\n', pos), text.size());
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return map_games(read_hands(lines), [](std::string_view) {});
}

TEST(PackedGame, GeneratedGamesComeBackFieldForField) {
    auto games = generated(3000, 5);
    ASSERT_GT(games.size(), 2500u);
    size_t packed_bytes = 0;
    for (const ParsedGame& g : games) {
        std::string p = pack_game(g);
        packed_bytes += p.size();
        ASSERT_EQ(unpack_game(p), g) << g.id;
    }
    // far below the record's own footprint
    EXPECT_LT(packed_bytes / games.size(), 400u);
}

TEST(PackedGame, RecordsOutsideTheUsualShapeComeBackToo) {
    ParsedGame g = testing::make_game({.id = "", .date = std::chrono::sys_seconds(std::chrono::seconds(-86400)),
                                       .profit = "-123456789012345678.0000000001"});
    g.winner = {"Nobody Seated", dec("-0.5"), std::pair{Card{Suit::Spades, CardRank::Ace}, Card{}},
                SeatPosition::UnderTheGunMinusTwo};
    g.streets[3].actions = {{"Lee", dec("79228162514264337593543950335"), ActionKind::Raise},
                            {"A", std::nullopt, ActionKind::Check}};
    g.flop = std::array{Card{Suit::Clubs, CardRank::Two}, Card{Suit::Hearts, CardRank::Ten},
                        Card{Suit::Diamonds, CardRank::Queen}};
    g.river = Card{Suit::Spades, CardRank::King};
    g.went_to_showdown = true;
    g.game_type = GameType::SpingAndGo;
    g.game_state = Street::River;
    g.stakes = dec("0.020");
    EXPECT_EQ(unpack_game(pack_game(g)), g);
}

using testing::TempDir;

class PackedSaveTest : public testing::DbTest {};

TEST_F(PackedSaveTest, StoresTheSameRowsAsTheRecords) {
    auto games = generated(200, 9);
    std::vector<std::string> packed;
    for (const ParsedGame& g : games) packed.push_back(pack_game(g));
    auto r = save_packed_hands(db(), std::move(packed), std::chrono::sys_days{}, 50);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->stored, games.size());
    auto packed_rows = rows("SELECT game_id, game_state, player, action, bet_size, action_number FROM player_action "
                            "ORDER BY game_id, action_number");
    auto games_rows = rows("SELECT * FROM game_history ORDER BY id");

    TempDir other;
    auto c = establish_connection(other.path());
    ASSERT_TRUE(c && run_migrations(*c));
    ASSERT_TRUE(save_hands(*c, std::move(games), std::chrono::sys_days{}));
    std::swap(*conn, *c);
    EXPECT_EQ(rows("SELECT game_id, game_state, player, action, bet_size, action_number FROM player_action "
                   "ORDER BY game_id, action_number"),
              packed_rows);
    EXPECT_EQ(rows("SELECT * FROM game_history ORDER BY id"), games_rows);
    std::swap(*conn, *c);
}

}  // namespace
}  // namespace vm
