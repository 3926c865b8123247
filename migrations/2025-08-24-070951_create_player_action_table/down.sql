DROP TABLE player_action
