-- The kind of game: Cash, Tournament or SpingAndGo.
ALTER TABLE game_history ADD COLUMN game_type TEXT NOT NUll;
