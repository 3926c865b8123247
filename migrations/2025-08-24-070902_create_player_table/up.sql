CREATE TABLE player (
    id TEXT NOT NULL PRIMARY KEY,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    game_id TEXT NOT NULL,
    "name" TEXT NOT NULL,
    stack_size DECIMAL(8, 2) NOT NULL,
    "position" TEXT NOT NULL,
    cards TEXT NULL,
    CONSTRAINT fk_player_game_id__id FOREIGN KEY (game_id) REFERENCES game_history(id) ON DELETE RESTRICT ON UPDATE RESTRICT
);
