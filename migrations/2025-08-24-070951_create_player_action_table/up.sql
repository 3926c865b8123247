CREATE TABLE player_action (
    id TEXT NOT NULL PRIMARY KEY,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    game_id TEXT NOT NULL,
    game_state TEXT NOT NULL,
    player TEXT NOT NULL,
    "action" TEXT NOT NULL,
    bet_size DECIMAL(8, 2) NULL,
    action_number INT NOT NULL,
    CONSTRAINT fk_player_action_game_id__id FOREIGN KEY (game_id) REFERENCES game_history(id) ON DELETE RESTRICT ON UPDATE RESTRICT
);
