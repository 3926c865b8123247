DROP TABLE scanned_player_names;
