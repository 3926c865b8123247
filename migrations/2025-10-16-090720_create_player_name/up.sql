-- Maps a name as read from the screen to the player's hand-history name.
CREATE TABLE scanned_player_names (
    id TEXT NOT NULL PRIMARY KEY,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    scanned_name TEXT NOT NULL,
    player_name TEXT NOT NULL
);
