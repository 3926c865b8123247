DROP TABLE player_preflop_stats;
