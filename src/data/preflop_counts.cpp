#include "data/preflop_counts.h"

#include <vector>

namespace vm {

PreflopCounts& PreflopCounts::operator+=(const PreflopCounts& o) {
    games += o.games;
    actions += o.actions;
    voluntary += o.voluntary;
    raised += o.raised;
    faced_one += o.faced_one;
    three_bets += o.three_bets;
    return *this;
}

void add_preflop_counts(const ParsedGame& game, std::map<std::string, PreflopCounts>& into) {
    struct Seen {
        const std::string* name;
        PreflopCounts c;
    };
    std::vector<Seen> seen;  // a handful of players: a list beats a map here
    int64_t raises_so_far = 0;
    for (const HandAction& a : game.streets[0].actions) {
        Seen* s = nullptr;
        for (Seen& x : seen)
            if (*x.name == a.player) s = &x;
        const bool raise = a.action == ActionKind::Raise;
        if (!s) {
            seen.push_back({&a.player, {}});
            s = &seen.back();
            s->c.games = 1;
            if (raises_so_far == 1) {
                s->c.faced_one = 1;
                s->c.three_bets = raise;
            }
        }
        ++s->c.actions;
        if (raise || a.action == ActionKind::Call) s->c.voluntary = 1;
        if (raise) s->c.raised = 1;
        raises_so_far += raise;
    }
    for (const Seen& s : seen) into[*s.name] += s.c;
}

}  // namespace vm
