CREATE TABLE board (
    id TEXT NOT NULL PRIMARY KEY,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    game_id TEXT NOT NULL,
    first_card TEXT NOT NULL,
    second_card TEXT NOT NULL,
    third_card TEXT NOT NULL,
    turn_card TEXT NULL,
    river_card TEXT NULL,
    CONSTRAINT fk_board_game_id__id FOREIGN KEY (game_id) REFERENCES game_history(id) ON DELETE RESTRICT ON UPDATE RESTRICT
);
