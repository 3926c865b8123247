DROP TABLE player
