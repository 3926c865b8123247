-- Preflop counts per player, kept up to date by every save in the same
-- transaction as the game's rows: the HUD reads one row per seat each
-- second instead of every action the player ever made.
CREATE TABLE player_preflop_stats (
    player TEXT NOT NULL PRIMARY KEY,
    games INT NOT NULL,
    actions INT NOT NULL,
    voluntary INT NOT NULL,
    raised INT NOT NULL,
    faced_one INT NOT NULL,
    three_bets INT NOT NULL
);
-- games: with a preflop action of the player; actions: the player's
-- preflop rows; voluntary / raised: games with a preflop call or raise /
-- with a raise; faced_one: games whose first preflop action of the player
-- came after exactly one raise; three_bets: those where that action raised.
WITH mine AS (
    SELECT player, game_id, COUNT(*) AS n,
           MAX("action" IN ('Call', 'Raise')) AS vol,
           MAX("action" = 'Raise') AS raised,
           MIN(action_number) AS first_no
    FROM player_action WHERE game_state = 'PreFlop' GROUP BY player, game_id
), firsts AS (
    SELECT m.player, m.n, m.vol, m.raised,
           (SELECT f."action" FROM player_action f
            WHERE f.game_id = m.game_id AND f.game_state = 'PreFlop' AND f.action_number = m.first_no) AS first_action,
           (SELECT COUNT(*) FROM player_action o
            WHERE o.game_id = m.game_id AND o.game_state = 'PreFlop' AND o."action" = 'Raise'
              AND o.action_number < m.first_no) AS faced
    FROM mine m
)
INSERT INTO player_preflop_stats (player, games, actions, voluntary, raised, faced_one, three_bets)
SELECT player, COUNT(*), SUM(n), SUM(vol), SUM(raised), SUM(faced = 1), SUM(faced = 1 AND first_action = 'Raise')
FROM firsts GROUP BY player;
