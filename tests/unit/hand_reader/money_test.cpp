// The user's result, the stakes and the pot of single hands whose money
// lines are easy to get wrong.

#include "hand_test_util.h"

#include <gtest/gtest.h>

using namespace vm;
using namespace vm::testing;

namespace {

struct MoneyCase {
    const char* name;
    int button;
    const char* body;
    const char* hero_profit;
    const char* stakes;
    const char* pot_size;
    const char* winner;
};

const MoneyCase kMoney[] = {
    {"dead blind, uncalled bet left out of the collected amount", 1,
     "Seat 1: Ann ( $2.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $2.00 )\n"
     "Seat 4: Dan ( $2.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "Dan posts dead blind [$0.01 + $0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Dan [ Ah, Ad ]\n"
     "Dan raises [$0.06]\n"
     "Ann folds\n"
     "Bob folds\n"
     "Cy calls [$0.06]\n"
     "** Dealing flop ** [ 2c, 3d, 4h ]\n"
     "Cy checks\n"
     "Dan bets [$0.10]\n"
     "Cy folds\n"
     "** Summary **\n"
     "Dan collected [ $0.18 ]\n",
     // wins Bob's 0.01 and Cy's 0.08, loses the dead 0.01; the blind lines
     // of the pot are Cy's and Dan's (0.02 + 0.03)
     "0.09", "0.02", "0.27", "Dan"},
    {"dead blind, uncalled bet inside the collected amount", 1,
     "Seat 1: Ann ( $2.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $2.00 )\n"
     "Seat 4: Dan ( $2.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "Dan posts dead blind [$0.01 + $0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Dan [ Ah, Ad ]\n"
     "Dan raises [$0.06]\n"
     "Ann folds\n"
     "Bob folds\n"
     "Cy calls [$0.06]\n"
     "** Dealing flop ** [ 2c, 3d, 4h ]\n"
     "Cy checks\n"
     "Dan bets [$0.10]\n"
     "Cy folds\n"
     "** Summary **\n"
     "Dan collected [ $0.28 ]\n",
     "0.09", "0.02", "0.27", "Dan"},
    {"extra big-blind post", 1,
     "Seat 1: Ann ( $2.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $2.00 )\n"
     "Seat 4: Dan ( $2.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "Dan posts big blind [$0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Cy [ 9h, 9d ]\n"
     "Dan checks\n"
     "Ann folds\n"
     "Bob folds\n"
     "Cy checks\n"
     "** Dealing flop ** [ 9s, Kc, 2d ]\n"
     "Cy bets [$0.04]\n"
     "Dan calls [$0.04]\n"
     "** Dealing turn ** [ 3h ]\n"
     "Cy bets [$0.10]\n"
     "Dan folds\n"
     "** Summary **\n"
     "Cy collected [ $0.13 ]\n",
     // the pot's blind lines are the two big blinds: the small one is not in it
     "0.07", "0.02", "0.22", "Cy"},
    {"fold between the two blind posts", 1,
     "Seat 1: Ann ( $5.00 )\n"
     "Seat 2: Bob ( $5.00 )\n"
     "Seat 3: Cy ( $5.00 )\n"
     "Seat 4: Dan ( $5.00 )\n"
     "Bob posts small blind [$0.05]\n"
     "Cy folds\n"
     "Dan posts big blind [$0.10]\n"
     "** Dealing down cards **\n"
     "Dealt to Bob [ Ks, Kd ]\n"
     "Ann raises [$0.30]\n"
     "Bob raises [$0.85]\n"
     "Dan folds\n"
     "Ann calls [$0.60]\n"
     "** Dealing flop ** [ 5c, 6c, Js ]\n"
     "Bob bets [$1.00]\n"
     "Ann folds\n"
     "** Summary **\n"
     "Bob collected [ $1.90 ]\n",
     "1.00", "0.10", "2.85", "Bob"},
    {"the user collects second in a split pot", 1,
     "Seat 1: Ann ( $20.00 )\n"
     "Seat 2: Bob ( $20.00 )\n"
     "Seat 3: Cy ( $20.00 )\n"
     "Bob posts small blind [$0.50]\n"
     "Cy posts big blind [$1.00]\n"
     "** Dealing down cards **\n"
     "Dealt to Bob [ Ah, Kh ]\n"
     "Ann folds\n"
     "Bob raises [$2.50]\n"
     "Cy calls [$2.00]\n"
     "** Dealing flop ** [ Ad, Kd, 5s ]\n"
     "Bob bets [$3.00]\n"
     "Cy calls [$3.00]\n"
     "** Dealing turn ** [ 5d ]\n"
     "Bob checks\n"
     "Cy checks\n"
     "** Dealing river ** [ 5c ]\n"
     "Bob checks\n"
     "Cy checks\n"
     "Cy shows [ As, Ks ]\n"
     "Bob shows [ Ah, Kh ]\n"
     "** Summary **\n"
     "Cy collected [ $5.70 ]\n"
     "Bob collected [ $5.70 ]\n",
     "-0.30", "1.00", "12.00", "Cy"},
    {"side pot and main pot both to the user", 1,
     "Seat 1: Ann ( $1.00 )\n"
     "Seat 2: Bob ( $5.00 )\n"
     "Seat 3: Cy ( $5.00 )\n"
     "Bob posts small blind [$0.05]\n"
     "Cy posts big blind [$0.10]\n"
     "** Dealing down cards **\n"
     "Dealt to Bob [ Qd, Qc ]\n"
     "Ann raises [$1.00]\n"
     "Bob raises [$2.95]\n"
     "Cy calls [$2.90]\n"
     "** Dealing flop ** [ 2s, 7d, 8h ]\n"
     "Bob bets [$2.00]\n"
     "Cy calls [$2.00]\n"
     "** Dealing turn ** [ Jc ]\n"
     "** Dealing river ** [ 4s ]\n"
     "Ann shows [ Ac, Kc ]\n"
     "Bob shows [ Qd, Qc ]\n"
     "Cy shows [ 9s, 9c ]\n"
     "** Summary **\n"
     "Bob collected [ $7.60 ]\n"
     "Bob collected [ $2.85 ]\n",
     "5.45", "0.10", "11.00", "Bob"},
    {"side pot to another player, main pot to the user", 1,
     "Seat 1: Ann ( $1.00 )\n"
     "Seat 2: Bob ( $5.00 )\n"
     "Seat 3: Cy ( $5.00 )\n"
     "Bob posts small blind [$0.05]\n"
     "Cy posts big blind [$0.10]\n"
     "** Dealing down cards **\n"
     "Dealt to Ann [ Ac, Kc ]\n"
     "Ann raises [$1.00]\n"
     "Bob raises [$2.95]\n"
     "Cy calls [$2.90]\n"
     "** Dealing flop ** [ 2s, 7d, 8h ]\n"
     "Bob bets [$2.00]\n"
     "Cy calls [$2.00]\n"
     "** Dealing turn ** [ Kd ]\n"
     "** Dealing river ** [ 4s ]\n"
     "Ann shows [ Ac, Kc ]\n"
     "Bob shows [ Qd, Qc ]\n"
     "Cy shows [ 9s, 9c ]\n"
     "** Summary **\n"
     "Bob collected [ $7.60 ]\n"
     "Ann collected [ $2.85 ]\n",
     "1.85", "0.10", "11.00", "Bob"},
    {"uncalled all-in paid back inside the winner's amount", 1,
     "Seat 1: Ann ( $3.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $1.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Ann [ Jh, Jc ]\n"
     "Ann raises [$3.00]\n"
     "Bob folds\n"
     "Cy calls [$0.98]\n"
     "** Dealing flop ** [ 3c, 4c, 9d ]\n"
     "** Dealing turn ** [ 2s ]\n"
     "** Dealing river ** [ Kh ]\n"
     "Ann shows [ Jh, Jc ]\n"
     "Cy shows [ Ah, 7d ]\n"
     "** Summary **\n"
     "Ann collected [ $3.91 ]\n",
     "0.91", "0.02", "4.01", "Ann"},
    {"the returned part as a separate collected line of the user", 1,
     "Seat 1: Ann ( $3.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $1.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Ann [ Jh, Jc ]\n"
     "Ann raises [$3.00]\n"
     "Bob folds\n"
     "Cy calls [$0.98]\n"
     "** Dealing flop ** [ 3c, 4c, 9d ]\n"
     "** Dealing turn ** [ 2s ]\n"
     "** Dealing river ** [ Ah ]\n"
     "Ann shows [ Jh, Jc ]\n"
     "Cy shows [ Ah, 7d ]\n"
     "** Summary **\n"
     "Cy collected [ $1.91 ]\n"
     "Ann collected [ $2.00 ]\n",
     "-1.00", "0.02", "4.01", "Cy"},
    {"lost all-in whose uncalled part nobody collects", 1,
     "Seat 1: Ann ( $3.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $1.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Ann [ Jh, Jc ]\n"
     "Ann raises [$3.00]\n"
     "Bob folds\n"
     "Cy calls [$0.98]\n"
     "** Dealing flop ** [ 3c, 4c, 9d ]\n"
     "** Dealing turn ** [ 2s ]\n"
     "** Dealing river ** [ Ah ]\n"
     "Ann shows [ Jh, Jc ]\n"
     "Cy shows [ Ah, 7d ]\n"
     "** Summary **\n"
     "Cy collected [ $1.91 ]\n",
     "-1.00", "0.02", "4.01", "Cy"},
    {"walk, collected amount with the returned small-blind difference", 1,
     "Seat 1: Ann ( $2.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $2.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Cy [ 7c, 2d ]\n"
     "Ann folds\n"
     "Bob folds\n"
     "** Summary **\n"
     "Cy collected [ $0.03 ]\n",
     "0.01", "0.02", "0.03", "Cy"},
    {"walk, collected amount without it", 1,
     "Seat 1: Ann ( $2.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $2.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Cy [ 7c, 2d ]\n"
     "Ann folds\n"
     "Bob folds\n"
     "** Summary **\n"
     "Cy collected [ $0.02 ]\n",
     "0.01", "0.02", "0.03", "Cy"},
    {"antes of others and a name that ends with the user's are not the user's", 1,
     "Seat 1: Ann ( $2.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: BigBob ( $2.00 )\n"
     "Ann posts ante [$0.01]\n"
     "Bob posts ante [$0.01]\n"
     "BigBob posts ante [$0.01]\n"
     "Bob posts small blind [$0.05]\n"
     "BigBob posts big blind [$0.10]\n"
     "** Dealing down cards **\n"
     "Dealt to Bob [ 7h, 2c ]\n"
     "Ann folds\n"
     "Bob folds\n"
     "** Summary **\n"
     "BigBob collected [ $0.18 ]\n",
     "-0.06", "0.10", "0.18", "BigBob"},
    {"user raises and everyone folds", 1,
     "Seat 1: Ann ( $2.00 )\n"
     "Seat 2: Bob ( $2.00 )\n"
     "Seat 3: Cy ( $2.00 )\n"
     "Bob posts small blind [$0.01]\n"
     "Cy posts big blind [$0.02]\n"
     "** Dealing down cards **\n"
     "Dealt to Ann [ Ah, Ac ]\n"
     "Ann raises [$0.06]\n"
     "Bob folds\n"
     "Cy folds\n"
     "** Summary **\n"
     "Ann collected [ $0.09 ]\n",
     "0.03", "0.02", "0.09", "Ann"},
    {"client amount texts with thousands and a no-break space", 1,
     "Seat 1: Ann ( $2,000.00 )\n"
     "Seat 2: Bob ( $1 500 )\n"
     "Seat 3: Cy ( $3,000 )\n"
     "Bob posts small blind [$5]\n"
     "Cy posts big blind [$10]\n"
     "** Dealing down cards **\n"
     "Dealt to Ann [ Ah, Ac ]\n"
     "Ann raises [$1,379]\n"
     "Bob folds\n"
     "Cy calls [$1\xC2\xA0" "369]\n"
     "** Dealing flop ** [ 2h, 3h, 4h ]\n"
     "** Summary **\n"
     "Ann collected [ $2,763.00 ]\n",
     "1384.00", "10", "2763", "Ann"},
};

class Money : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(Money, HeroProfitStakesAndPot) {
    const MoneyCase& c = GetParam();
    auto m = map_text(cash_hand("77", c.button, c.body));
    ASSERT_TRUE(m.reports.empty()) << m.reports.front();
    ASSERT_EQ(m.games.size(), 1u);
    const ParsedGame& g = m.games[0];
    EXPECT_EQ(g.hero_profit.to_string(), c.hero_profit);
    EXPECT_EQ(g.stakes.to_string(), c.stakes);
    EXPECT_EQ(g.pot_size.to_string(), c.pot_size);
    EXPECT_EQ(g.winner.name, c.winner);
}

INSTANTIATE_TEST_SUITE_P(Hands, Money, ::testing::ValuesIn(kMoney), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

}  // namespace
