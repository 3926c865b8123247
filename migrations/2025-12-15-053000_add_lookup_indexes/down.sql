DROP INDEX scanned_player_names_scanned_name;
DROP INDEX game_history_game_type_game_date;
DROP INDEX board_game_id;
DROP INDEX player_game_id;
DROP INDEX player_action_game_id;
DROP INDEX player_action_player_game_state;
