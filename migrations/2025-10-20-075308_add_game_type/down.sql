ALTER TABLE game_history DROP COLUMN game_type;
