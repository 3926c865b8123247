DROP TABLE game_history
