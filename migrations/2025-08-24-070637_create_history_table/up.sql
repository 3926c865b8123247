-- One row per stored game; the id is the client's game number.
CREATE TABLE game_history (
    id TEXT NOT NULL PRIMARY KEY,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    players TEXT NOT NULL,
    game_date TEXT NOT NULL,
    game_state TEXT NOT NULL,
    pot_size DECIMAL(8, 2) NOT NULL,
    stakes DECIMAL(8, 2) NOT NULL,
    winner TEXT NOT NULL,
    hero_profit DECIMAL(8, 2) NOT NULL,
    went_to_showdown BOOLEAN NOT NULL
);
