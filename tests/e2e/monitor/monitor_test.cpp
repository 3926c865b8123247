// The folder monitor and the exit, in the real program: the test writes
// hand-history files as the poker client does (in its own time, sometimes
// in two goes), removes a watched folder and brings it back, and closes the
// main window while an import still reads.
#include "close_during_import.h"
#include "e2e_support.h"

#include "data/connection.h"
#include "data/save.h"
#include "hands/hand_generator.h"
#include "hands/split_pot.h"
#include "unit/auth/kit/key_set_server.h"
#include "unit/auth/kit/token_minter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

namespace e2e {
namespace {

const json kHeader = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "k1"}};

std::string analytics_token(const vm::testkit::TokenMinter& minter) {
    return minter.rs256(kHeader, {{"sub", "user_1"},
                                  {"exp", static_cast<std::int64_t>(std::time(nullptr)) + 3600},
                                  {"public_metadata", {{"permissions", json::array({"view:analytics"})}}}});
}

// One value of a query on the program's database, as text ("" for none).
std::string db_value(const Sandbox& box, const std::string& query) {
    auto c = vm::establish_connection(box.app_data());
    if (!c) return "connection failed: " + c.error();
    auto st = c->prepare(query);
    if (!st) return "query failed: " + st.error();
    auto row = st->step();
    if (!row || !*row) return "";
    return st->column_is_null(0) ? "NULL" : st->column_text(0);
}

std::set<std::string> stored_ids(Cdp& page) {
    const json history = invoke(page, "get_history");
    std::set<std::string> ids;
    if (history["ok"] != true) return ids;
    for (const json& g : history["value"]) ids.insert(g["id"].get<std::string>());
    return ids;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Keeps these folders in the settings as the Settings page does and starts
// hand-history monitoring on them; the start's reply.
json monitor_folders(Cdp& main, const json& folders, const vm::testkit::TokenMinter& minter) {
    const json set = invoke(main, "plugin:store|set",
                            {{"path", "localStorage.json"}, {"key", "handHistoryFolderPaths"}, {"value", folders}});
    if (set["ok"] != true) return set;
    const json saved = invoke(main, "plugin:store|save", {{"path", "localStorage.json"}});
    if (saved["ok"] != true) return saved;
    return invoke(main, "start_hand_history_monitoring", {{"token", analytics_token(minter)}});
}

// The game numbers of a generated text, in order.
std::vector<std::string> game_ids(const std::string& text) {
    std::vector<std::string> ids;
    const std::string marker = "#Game No : ";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        ids.push_back(text.substr(begin, text.find_first_of("\r\n", begin) - begin));
    }
    return ids;
}

const std::string kSplitPot =
    "#Game No : 7001\n"
    "***** 888poker Hand History for Game 7001 *****\n"
    "$0.01/$0.02 Blinds No Limit Holdem - *** 24 08 2025 07:06:37\n"
    "Table Oslo 6 Max (Real Money)\n"
    "Seat 3 is the button\n"
    "Total number of players : 2\n" +
    std::string(vm::test::kSplitPotBody);
const std::string kSplitPotRest = vm::test::kSplitPotRest;

// A display of its own and a key set that signs the tokens of the program
// each case starts there.
class MonitorInTheProgram : public ::testing::Test {
protected:
    MonitorInTheProgram() {
        key_set.set_reply(200, json{{"keys", json::array({minter.jwk("k1")})}}.dump());
        box.set_jwks_url(key_set.url());
        fs::create_directories(hands);
        fs::create_directories(archive);
    }

    // The main page of the run, once it monitors the one folder and the
    // first pass has found nothing.
    Cdp monitoring(const ProgramRun& run, const fs::path& folder) {
        Cdp main = page(run.devtools_port, "app://localhost/", &run);
        const json started = monitor_folders(main, json::array({folder.string()}), minter);
        EXPECT_EQ(started["ok"], true) << started;
        std::this_thread::sleep_for(2s);
        return main;
    }

    Xvfb x;
    const vm::testkit::TokenMinter minter;
    vm::testkit::KeySetServer key_set;
    Sandbox box;
    // A watched folder, and one where another tracker archives its files.
    const fs::path hands = box.root.path() / "hands";
    const fs::path archive = box.root.path() / "archive";
};

TEST_F(MonitorInTheProgram, AFolderThatGoesCostsOnlyItselfAndAHandWrittenInTwoGoesIsStoredWhole) {
    const fs::path stays = box.root.path() / "hands-stays";
    const fs::path drive = box.root.path() / "hands-drive";
    const fs::path away = box.root.path() / "hands-away";
    fs::create_directories(stays);
    fs::create_directories(drive);
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    Cdp main = page(run.devtools_port, "app://localhost/", &run);

    const json started = monitor_folders(main, json::array({drive.string(), stays.string()}), minter);
    ASSERT_EQ(started["ok"], true) << started;
    std::this_thread::sleep_for(2s);  // the first pass has run and found nothing

    // The drive goes; a new file in the other folder.
    fs::rename(drive, away);
    const std::string three = vm::test::generate_hand_history(3, 71, {.tournament_percent = 0});
    const std::vector<std::string> three_ids = game_ids(three);
    ASSERT_EQ(three_ids.size(), 3u);
    write_file(stays / "table-1.txt", three);
    write_file(stays / "split.txt", kSplitPot);
    const auto written = std::chrono::steady_clock::now();

    // Within one pass: the two hands another follows, not the last.
    ASSERT_TRUE(eventually([&] { return stored_ids(main).count(three_ids[1]) == 1; }, 12s)) << run.stderr_text();
    EXPECT_EQ(stored_ids(main).count(three_ids[0]), 1u);
    EXPECT_EQ(stored_ids(main).count(three_ids[2]), 0u) << "the file's last hand was taken at once";
    EXPECT_EQ(stored_ids(main).count("7001"), 0u);

    // Twelve seconds after the first write, the rest of the split pot.
    std::this_thread::sleep_until(written + 12s);
    {
        std::ofstream(stays / "split.txt", std::ios::binary | std::ios::app) << kSplitPotRest;
    }

    // The drive is back with a file written while it was away.
    const std::string two = vm::test::generate_hand_history(2, 72, {.tournament_percent = 0});
    const std::vector<std::string> two_ids = game_ids(two);
    write_file(away / "table-2.txt", two);
    std::this_thread::sleep_for(3s);
    fs::rename(away, drive);
    ASSERT_TRUE(eventually([&] { return stored_ids(main).count(two_ids[0]) == 1; }, 12s)) << run.stderr_text();

    // Quiet for twenty seconds: every last hand is in, the split pot whole.
    ASSERT_TRUE(eventually(
        [&] {
            const auto ids = stored_ids(main);
            return ids.count("7001") && ids.count(three_ids[2]) && ids.count(two_ids[1]);
        },
        45s))
        << run.stderr_text();
    EXPECT_EQ(db_value(box, "SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
    EXPECT_EQ(db_value(box, "SELECT count(*) FROM game_history"), "6");

    // The drive's going and coming back, each said once.
    const std::string err = run.stderr_text();
    EXPECT_EQ(count_of(err, "Error reading hand histories: "), 1u) << err;
    EXPECT_EQ(count_of(err, "Error reading hand histories: " + drive.string() + ": No such file or directory"), 1u)
        << err;
    EXPECT_EQ(count_of(err, "Reading hand histories again from " + drive.string()), 1u) << err;
    EXPECT_TRUE(run.child->running());
}

// Another tracker archives the files it has read: one file renamed within
// the watched folder, another moved out of it, both long written whole but
// with their last hands still waiting. Monitoring is stopped and started
// meanwhile; both last hands are stored all the same, and nothing is said
// lost.
TEST_F(MonitorInTheProgram, LastHandsOfFilesRenamedOrMovedAwayAreStored) {
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    Cdp main = monitoring(run, hands);

    const std::string one = vm::test::generate_hand_history(2, 81, {.tournament_percent = 0});
    const std::string two = vm::test::generate_hand_history(2, 82, {.tournament_percent = 0});
    const std::vector<std::string> one_ids = game_ids(one), two_ids = game_ids(two);
    write_file(hands / "table-1.txt", one);
    write_file(hands / "table-2.txt", two);
    ASSERT_TRUE(eventually([&] { return stored_ids(main).count(one_ids[0]) && stored_ids(main).count(two_ids[0]); },
                           12s))
        << run.stderr_text();
    EXPECT_EQ(stored_ids(main).count(one_ids[1]), 0u);
    EXPECT_EQ(stored_ids(main).count(two_ids[1]), 0u);

    fs::rename(hands / "table-1.txt", hands / "done-table-1.txt");
    fs::rename(hands / "table-2.txt", archive / "table-2.txt");
    ASSERT_EQ(invoke(main, "stop_hand_history_monitoring", {{"token", analytics_token(minter)}})["ok"], true);
    ASSERT_EQ(invoke(main, "start_hand_history_monitoring", {{"token", analytics_token(minter)}})["ok"], true);

    ASSERT_TRUE(eventually([&] { return stored_ids(main).count(one_ids[1]) && stored_ids(main).count(two_ids[1]); },
                           45s))
        << run.stderr_text();
    EXPECT_EQ(db_value(box, "SELECT count(*) FROM game_history"), "4");
    const std::string err = run.stderr_text();
    EXPECT_EQ(err.find("not stored"), std::string::npos) << err;
    EXPECT_TRUE(run.child->running());
}

// A hand of the split pot as the client writes it, whole, with its own
// game number and "Jörg" in Ann's seat.
std::string hand_of(const std::string& id, const std::string& name = "Ann") {
    std::string text = kSplitPot + kSplitPotRest;
    for (size_t at = text.find("7001"); at != std::string::npos; at = text.find("7001", at + 1)) {
        text.replace(at, 4, id);
    }
    for (size_t at = text.find("Ann"); at != std::string::npos; at = text.find("Ann", at + 1)) {
        text.replace(at, 3, name);
    }
    return text;
}

const std::string kJorg = "J\xC3\xB6rg";

// The names stored for a game's players, in seat order.
std::string stored_names(const Sandbox& box, const std::string& game) {
    return db_value(box, "SELECT group_concat(name, ',') FROM (SELECT name FROM player WHERE game_id = '" + game +
                             "' ORDER BY name)");
}

// Once every game of `all` is stored: those and no other, the kept hand
// whole, and none said lost.
void expect_stored_and_none_lost(Cdp& main, const Sandbox& box, const ProgramRun& run,
                                 const std::set<std::string>& all, const std::string& kept) {
    ASSERT_TRUE(eventually(
        [&] {
            const auto ids = stored_ids(main);
            return std::includes(ids.begin(), ids.end(), all.begin(), all.end());
        },
        60s))
        << run.stderr_text();
    EXPECT_EQ(stored_ids(main), all);
    EXPECT_EQ(db_value(box, "SELECT hero_profit FROM game_history WHERE id = '" + kept + "'"), "0");
    const std::string err = run.stderr_text();
    EXPECT_EQ(err.find("not stored"), std::string::npos) << err;
}

// A file in UTF-8 without a byte-order mark, read between two of the
// client's writes that part the two bytes of "ö": the whole hands keep
// the name, and so does the third once the client has written it.
TEST_F(MonitorInTheProgram, ANameCutInTheMiddleOfACharacterIsStoredWhole) {
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    Cdp main = monitoring(run, hands);

    const std::string third = hand_of("6003", kJorg);
    const size_t cut = third.find("\xB6");
    ASSERT_NE(cut, std::string::npos);
    const fs::path file = hands / "table.txt";
    write_file(file, hand_of("6001", kJorg) + hand_of("6002", kJorg) + third.substr(0, cut));
    ASSERT_TRUE(eventually([&] { return stored_ids(main).count("6002") == 1; }, 12s)) << run.stderr_text();
    EXPECT_EQ(stored_names(box, "6001"), "Bob," + kJorg);
    EXPECT_EQ(stored_names(box, "6002"), "Bob," + kJorg);
    // The pass that read the cut file kept its last hand in the store.
    const json kept = json::parse(read_file(box.app_data() / "hand-monitor.json"))["heldBackHands"];
    ASSERT_TRUE(kept.contains(file.string())) << kept;
    EXPECT_EQ(kept[file.string()]["game"], "6003");

    std::ofstream(file, std::ios::binary | std::ios::app) << third.substr(cut);
    ASSERT_TRUE(eventually([&] { return stored_ids(main).count("6003") == 1; }, 45s)) << run.stderr_text();
    EXPECT_EQ(stored_names(box, "6003"), "Bob," + kJorg);
    EXPECT_EQ(db_value(box, "SELECT count(*) FROM player WHERE name <> 'Bob' AND name <> '" + kJorg + "'"), "0");
    const std::string err = run.stderr_text();
    EXPECT_EQ(err.find("Error reading hand histories"), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to save the held-back"), std::string::npos) << err;
}

// Another tracker renames a file whose last hand waits, within the watched
// folder, and the client writes a new file of other hands under the old
// name before the next pass: the waiting hand is stored, once, and so are
// the new file's.
TEST_F(MonitorInTheProgram, AKeptHandOutlivesANewFileUnderItsName) {
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    Cdp main = monitoring(run, hands);

    write_file(hands / "table.txt", hand_of("6101") + hand_of("6102"));
    ASSERT_TRUE(eventually([&] { return stored_ids(main).count("6101") == 1; }, 12s)) << run.stderr_text();
    ASSERT_EQ(stored_ids(main).count("6102"), 0u);
    fs::rename(hands / "table.txt", hands / "done-table.txt");
    write_file(hands / "table.txt", hand_of("6201") + hand_of("6202") + hand_of("6203"));

    expect_stored_and_none_lost(main, box, run, {"6101", "6102", "6201", "6202", "6203"}, "6102");
}

// The program is killed while a file's last hand waits; the file is moved
// out and the client writes a new, larger file of other hands under the
// same name; the program starts again: the waiting hand is stored from
// what the program kept, and the new file's hands too.
TEST_F(MonitorInTheProgram, AKeptHandOutlivesAKillAndANewFileUnderItsName) {
    {
        ProgramRun run = start_program(box, x, VM_PROGRAM);
        Cdp main = monitoring(run, hands);
        write_file(hands / "table.txt", hand_of("6301") + hand_of("6302"));
        ASSERT_TRUE(eventually([&] { return stored_ids(main).count("6301") == 1; }, 12s)) << run.stderr_text();
        ASSERT_EQ(::kill(-run.child->pid(), SIGKILL), 0);
        ASSERT_TRUE(run.child->wait_for_exit(10s));
    }
    EXPECT_EQ(db_value(box, "SELECT count(*) FROM game_history WHERE id = '6302'"), "0");
    fs::rename(hands / "table.txt", archive / "table.txt");
    write_file(hands / "table.txt", hand_of("6401") + hand_of("6402") + hand_of("6403"));

    ProgramRun run = start_program(box, x, VM_PROGRAM, {}, "again");
    Cdp main = page(run.devtools_port, "app://localhost/", &run);
    ASSERT_EQ(invoke(main, "start_hand_history_monitoring", {{"token", analytics_token(minter)}})["ok"], true);
    expect_stored_and_none_lost(main, box, run, {"6301", "6302", "6401", "6402", "6403"}, "6302");
    EXPECT_TRUE(run.child->running());
}

// What else lands in a watched folder: a 30 GB sparse disk image beside
// the client's files, and a file named in Latin-1 (not UTF-8) whose last
// hand waits beside another whose last hand waits. An import of that
// folder is refused for the image alone. The program is killed within the
// wait, the other file is archived, and the program started again: every
// hand is stored, the waiting ones once, the image said once per run, and
// the program stays up.
TEST_F(MonitorInTheProgram, ADiskImageAndALatin1NameCostNoHandAndNeverEndTheProgram) {
    const fs::path image = hands / "disk.img";
    const fs::path latin1 = hands / "caf\xE9.txt";
    const fs::path other = hands / "r.txt";
    const std::string too_large = image.string() + ": the file is larger than 64 MB";
    {
        ProgramRun run = start_program(box, x, VM_PROGRAM);
        Cdp main = monitoring(run, hands);
        { std::ofstream(image, std::ios::binary) << ""; }
        fs::resize_file(image, std::uintmax_t(30) << 30);  // takes no disk
        write_file(latin1, hand_of("6501") + hand_of("6502"));
        write_file(other, hand_of("6601") + hand_of("6602"));
        const auto written = std::chrono::steady_clock::now();
        ASSERT_TRUE(eventually([&] { return stored_ids(main).count("6501") && stored_ids(main).count("6601"); }, 12s))
            << run.stderr_text();
        // Both waiting hands are kept in the store.
        ASSERT_TRUE(eventually(
            [&] {
                const std::string text = read_file(box.app_data() / "hand-monitor.json");
                return text.find("\"6502\"") != std::string::npos && text.find("\"6602\"") != std::string::npos;
            },
            5s))
            << read_file(box.app_data() / "hand-monitor.json") << run.stderr_text();

        const json imported = invoke(main, "run_import", {{"paths", json::array({hands.string()})}});
        EXPECT_NE(imported["ok"], true) << imported;
        EXPECT_NE(imported.dump().find("Task failed: " + too_large), std::string::npos) << imported;
        EXPECT_TRUE(run.child->running());
        EXPECT_EQ(stored_ids(main), (std::set<std::string>{"6501", "6601"}));

        ASSERT_LT(std::chrono::steady_clock::now() - written, 19s) << "the waiting hands were taken already";
        const std::string err = run.stderr_text();
        EXPECT_EQ(count_of(err, "Error reading hand histories: " + too_large), 1u) << err;
        EXPECT_EQ(err.find("Failed to save"), std::string::npos) << err;
        ASSERT_EQ(::kill(-run.child->pid(), SIGKILL), 0);
        ASSERT_TRUE(run.child->wait_for_exit(10s));
    }
    fs::rename(other, archive / "r.txt");

    ProgramRun run = start_program(box, x, VM_PROGRAM, {}, "again");
    Cdp main = page(run.devtools_port, "app://localhost/", &run);
    const auto started = std::chrono::steady_clock::now();
    const json restarted = monitor_folders(main, json::array({hands.string()}), minter);
    ASSERT_EQ(restarted["ok"], true) << restarted;
    // The image changes again (a virtual machine still running): read by
    // this run too, and said once over all its passes.
    std::this_thread::sleep_for(1100ms);  // a second after the start, whose changes it reads
    fs::last_write_time(image, fs::file_time_type::clock::now());
    expect_stored_and_none_lost(main, box, run, {"6501", "6502", "6601", "6602"}, "6602");
    EXPECT_EQ(db_value(box, "SELECT hero_profit FROM game_history WHERE id = '6502'"), "0");
    // Up over three passes at least, the image said once.
    std::this_thread::sleep_until(started + 35s);
    EXPECT_TRUE(run.child->running());
    EXPECT_EQ(db_value(box, "SELECT count(*) FROM game_history"), "4");
    const std::string err = run.stderr_text();
    EXPECT_EQ(count_of(err, "Error reading hand histories: "), 1u) << err;
    EXPECT_EQ(count_of(err, "Error reading hand histories: " + too_large), 1u) << err;
    EXPECT_EQ(err.find("Failed to save"), std::string::npos) << err;
    fs::remove(image);
}

// The close must not wait for a command that is still running: the import's
// saves are whole transactions, so what it saved stays and the rest is not
// there at all. (How long the exit takes is measured by bench_exit.)
TEST(ExitInTheProgram, ClosingTheMainWindowDuringAnImportEndsTheProcessAtOnceWithASoundDatabase) {
    Xvfb x;
    Sandbox box;
    const fs::path hands = box.root.path() / "import";
    write_import_files(hands);
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    const CloseDuringImport closed = close_during_import(x, run, hands);
    ASSERT_EQ(closed.failure, "") << run.stderr_text();
    ASSERT_TRUE(closed.import_was_running) << "the import ended before the close";
    ASSERT_TRUE(closed.exit) << run.stderr_text();
    std::cout << "exit after the close request: " << closed.took.count() << " ms" << std::endl;
    EXPECT_TRUE(closed.exit->exited);
    EXPECT_EQ(closed.exit->code, 0);
    EXPECT_GE(closed.took, 500ms);
    // The command threads were once given three seconds after the loop.
    EXPECT_LT(closed.took, 3000ms) << run.stderr_text();
    // Whatever the import had saved is whole transactions of whole games,
    // and the database sound.
    EXPECT_EQ(db_value(box, "PRAGMA integrity_check"), "ok");
    const std::string games = db_value(box, "SELECT count(*) FROM game_history");
    std::cout << "games saved before the end: " << games << " of " << kImportFiles * kImportHandsPerFile
              << (run.stdout_text().find("Inserting ") != std::string::npos ? " (the save had begun)" : "")
              << std::endl;
    EXPECT_EQ(std::stoul(games) % vm::kGamesPerTransaction, 0u) << games;
    EXPECT_EQ(db_value(box, "SELECT count(*) FROM game_history g WHERE NOT EXISTS "
                            "(SELECT 1 FROM player p WHERE p.game_id = g.id)"),
              "0");
}

}  // namespace
}  // namespace e2e
