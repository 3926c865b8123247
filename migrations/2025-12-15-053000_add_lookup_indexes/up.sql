-- The statistics look up a player's preflop rows, the per-game reads all
-- rows of one game; the summaries follow the cash games by date.
CREATE INDEX player_action_player_game_state ON player_action (player, game_state);
CREATE INDEX player_action_game_id ON player_action (game_id);
CREATE INDEX player_game_id ON player (game_id);
CREATE INDEX board_game_id ON board (game_id);
CREATE INDEX game_history_game_type_game_date ON game_history (game_type, game_date, id, hero_profit, stakes, went_to_showdown);
CREATE INDEX scanned_player_names_scanned_name ON scanned_player_names (scanned_name);
