#include "support/test_db.h"

#include "core/app_config.h"

#include <sqlite3.h>

namespace vm {
namespace {

using testing::DbTest;
using testing::TempDir;

// name|type|notnull|pk, in column order
const std::vector<std::pair<std::string, std::vector<std::string>>> kTables = {
    {"game_history",
     {"id|TEXT|1|1", "created_at|TEXT|1|0", "updated_at|TEXT|1|0", "players|TEXT|1|0", "game_date|TEXT|1|0",
      "game_state|TEXT|1|0", "pot_size|DECIMAL(8, 2)|1|0", "stakes|DECIMAL(8, 2)|1|0", "winner|TEXT|1|0",
      "hero_profit|DECIMAL(8, 2)|1|0", "went_to_showdown|BOOLEAN|1|0", "game_type|TEXT|1|0"}},
    {"board",
     {"id|TEXT|1|1", "created_at|TEXT|1|0", "updated_at|TEXT|1|0", "game_id|TEXT|1|0", "first_card|TEXT|1|0",
      "second_card|TEXT|1|0", "third_card|TEXT|1|0", "turn_card|TEXT|0|0", "river_card|TEXT|0|0"}},
    {"player",
     {"id|TEXT|1|1", "created_at|TEXT|1|0", "updated_at|TEXT|1|0", "game_id|TEXT|1|0", "name|TEXT|1|0",
      "stack_size|DECIMAL(8, 2)|1|0", "position|TEXT|1|0", "cards|TEXT|0|0"}},
    {"player_action",
     {"id|TEXT|1|1", "created_at|TEXT|1|0", "updated_at|TEXT|1|0", "game_id|TEXT|1|0", "game_state|TEXT|1|0",
      "player|TEXT|1|0", "action|TEXT|1|0", "bet_size|DECIMAL(8, 2)|0|0", "action_number|INT|1|0"}},
    {"scanned_player_names",
     {"id|TEXT|1|1", "created_at|TEXT|1|0", "updated_at|TEXT|1|0", "scanned_name|TEXT|1|0",
      "player_name|TEXT|1|0"}},
    {"player_preflop_stats",
     {"player|TEXT|1|1", "games|INT|1|0", "actions|INT|1|0", "voluntary|INT|1|0", "raised|INT|1|0",
      "faced_one|INT|1|0", "three_bets|INT|1|0"}},
};

const std::vector<std::string> kVersions = {"20250824070637", "20250824070822", "20250824070902",
                                            "20250824070951", "20251016090720", "20251020075308",
                                            "20251215053000", "20251215060000"};

class SchemaTest : public DbTest {
protected:
    void expect_full_schema() {
        for (const auto& [table, columns] : kTables)
            EXPECT_EQ(rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('" + table + "')"), columns)
                << table;
        // from|table|to|on_update|on_delete
        for (const char* table : {"board", "player", "player_action"})
            EXPECT_EQ(rows(std::string("SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM "
                                       "pragma_foreign_key_list('") + table + "')"),
                      std::vector<std::string>{"game_id|game_history|id|RESTRICT|RESTRICT"})
                << table;
        EXPECT_TRUE(rows("SELECT * FROM pragma_foreign_key_list('scanned_player_names')").empty());
        EXPECT_EQ(rows("SELECT version FROM schema_migrations ORDER BY version"), kVersions);
        EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    }
    std::vector<std::string> index_columns(const std::string& index) {
        return rows("SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno");
    }
};

TEST_F(SchemaTest, FreshFileHasEveryTableColumnKeyAndIndex) {
    expect_full_schema();
    // the lookups of the statistics and the per-game reads
    EXPECT_EQ(index_columns("player_action_player_game_state"), (std::vector<std::string>{"player", "game_state"}));
    EXPECT_EQ(index_columns("player_action_game_id"), std::vector<std::string>{"game_id"});
    EXPECT_EQ(index_columns("player_game_id"), std::vector<std::string>{"game_id"});
    EXPECT_EQ(index_columns("board_game_id"), std::vector<std::string>{"game_id"});
    EXPECT_EQ(index_columns("game_history_game_type_game_date"),
              (std::vector<std::string>{"game_type", "game_date", "id", "hero_profit", "stakes", "went_to_showdown"}));
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(scalar("PRAGMA busy_timeout"), "5000");
}

TEST_F(SchemaTest, SecondRunOnMigratedFileChangesNothing) {
    std::string before = scalar("SELECT group_concat(version || run_on) FROM schema_migrations");
    int64_t schema_version = std::stoll(scalar("PRAGMA schema_version"));
    ASSERT_TRUE(run_migrations(db()));
    auto again = establish_connection(dir.path());
    ASSERT_TRUE(again);
    ASSERT_TRUE(run_migrations(*again));
    EXPECT_EQ(scalar("SELECT group_concat(version || run_on) FROM schema_migrations"), before);
    EXPECT_EQ(std::stoll(scalar("PRAGMA schema_version")), schema_version);
    expect_full_schema();
}

TEST(SchemaUpgrade, FileStoppedAtAnEarlierVersionGetsTheRest) {
    TempDir dir;
    const auto& all = compiled_migrations();
    ASSERT_EQ(all.size(), kVersions.size());
    for (size_t stop : {size_t(1), size_t(5)}) {
        SCOPED_TRACE(stop);
        std::filesystem::remove_all(dir.path() / "db.db");
        std::filesystem::remove_all(dir.path() / "db.db-wal");
        std::filesystem::remove_all(dir.path() / "db.db-shm");
        {
            auto c = establish_connection(dir.path());
            ASSERT_TRUE(c);
            ASSERT_TRUE(run_migrations(*c, {all.begin(), all.begin() + long(stop)}));
            auto v = applied_migration_versions(*c);
            ASSERT_TRUE(v);
            EXPECT_EQ(v->size(), stop);
        }
        auto c = establish_connection(dir.path());
        ASSERT_TRUE(c);
        ASSERT_TRUE(run_migrations(*c));
        EXPECT_EQ(*applied_migration_versions(*c), kVersions);
    }
}

TEST(SchemaUpgrade, SixthMigrationRefusesGamesStoredWithoutAType) {
    TempDir dir;
    const auto& all = compiled_migrations();
    auto c = establish_connection(dir.path());
    ASSERT_TRUE(c);
    ASSERT_TRUE(run_migrations(*c, {all.begin(), all.begin() + 5}));
    ASSERT_TRUE(c->exec("INSERT INTO game_history VALUES ('1', 't', 't', 'A', 'd', 'PreFlop', 1, 1, 'A', 1, 0)"));
    auto r = run_migrations(*c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Failed to run migrations: " + database_path(dir.path()).string() + ": ", 0), 0u) << r.error();
    // the failed migration left nothing behind; the earlier ones stay
    EXPECT_EQ(applied_migration_versions(*c)->size(), 5u);
    auto st = c->prepare("SELECT count(*) FROM pragma_table_info('game_history')");
    ASSERT_TRUE(st && *st->step());
    EXPECT_EQ(st->column_int(0), 11);
}

TEST(SchemaUpgrade, AnUnknownOlderVersionIsIgnoredANewerOneRefusedUnwritten) {
    {
        TempDir dir;
        auto c = establish_connection(dir.path());
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->exec("CREATE TABLE schema_migrations (version TEXT NOT NULL PRIMARY KEY, run_on TEXT NOT NULL);"
                            "INSERT INTO schema_migrations VALUES ('20000101000000', 'x')"));
        ASSERT_TRUE(run_migrations(*c));
        EXPECT_EQ(applied_migration_versions(*c)->size(), kVersions.size() + 1);
    }
    TempDir dir;
    const std::string file = database_path(dir.path()).string();
    {
        auto c = establish_connection(dir.path());
        ASSERT_TRUE(c);
        ASSERT_TRUE(run_migrations(*c));
        ASSERT_TRUE(c->exec("INSERT INTO schema_migrations VALUES ('20990101000000', 'x')"));
        ASSERT_TRUE(c->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    auto bytes = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    auto c = establish_connection(dir.path());
    ASSERT_TRUE(c);
    auto r = run_migrations(*c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The database " + file +
                             " was written by a newer version of Vessa Marinet (schema version 20990101000000; "
                             "this version knows up to " + kVersions.back() + "); it is left unchanged");
    EXPECT_TRUE(bytes() == before);
}

TEST(MigrationFiles, AreCompiledInWithVersionsFromTheirStamps) {
    const auto& all = compiled_migrations();
    std::vector<std::string> versions;
    for (const auto& m : all) {
        versions.push_back(m.version);
        EXPECT_FALSE(m.up.empty()) << m.name;
        EXPECT_FALSE(m.down.empty()) << m.name;
    }
    EXPECT_EQ(versions, kVersions);
    EXPECT_EQ(all[0].name, "2025-08-24-070637_create_history_table");
    EXPECT_EQ(all[0].down, "DROP TABLE game_history\n");
    EXPECT_EQ(all[4].down, "DROP TABLE scanned_player_names;\n");
    EXPECT_EQ(migration_version("2025-10-20-075308_add_game_type"), "20251020075308");
    EXPECT_EQ(migration_version("no_stamp"), "");
}

TEST_F(SchemaTest, ForeignKeysGuardTheGameRows) {
    EXPECT_FALSE(db().exec("INSERT INTO player VALUES ('u', 't', 't', 'missing', 'A', 1, 'BigBlind', NULL)"));
    ASSERT_TRUE(db().exec("INSERT INTO game_history VALUES ('1', 't', 't', 'A', 'd', 'PreFlop', 1, 1, 'A', 1, 0, 'Cash');"
                          "INSERT INTO player VALUES ('u', 't', 't', '1', 'A', 1, 'BigBlind', NULL)"));
    EXPECT_FALSE(db().exec("DELETE FROM game_history WHERE id = '1'"));
}

TEST(Connection, FileNameComesFromTheConfiguration) {
    TempDir dir;
    reset_app_config_for_tests();
    EXPECT_EQ(database_path(dir.path()), dir.path() / "db.db");
    ASSERT_TRUE(establish_connection(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "db.db"));

    TempDir other;
    const std::string absolute = (other.path() / "elsewhere.sqlite").string();
    ASSERT_TRUE(fill_app_config({"pk", "https://example.invalid/jwks", absolute}));
    EXPECT_EQ(database_path(dir.path()).string(), absolute);
    ASSERT_TRUE(establish_connection(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(absolute));
    reset_app_config_for_tests();
}

TEST(Connection, FileThatCannotBeOpenedNamesItsPath) {
    TempDir dir;
    auto missing = dir.path() / "no" / "such" / "folder";
    auto c = establish_connection(missing);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "Error connecting to " + (missing / "db.db").string() + ": unable to open database file");
}

}  // namespace
}  // namespace vm
