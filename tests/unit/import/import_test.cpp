#include "support/test_db.h"

#include "hands/hand_generator.h"
#include "hands/unreadable_file.h"
#include "import/import.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <new>
#include <thread>

namespace vm {
namespace {

using testing::RecordingSink;
using testing::TempDir;
using testing::write_file;
using Json = nlohmann::ordered_json;

class ImportTest : public ::testing::Test {
protected:
    ConnectionOpener opener() { return connection_opener(app_data.path()); }
    void SetUp() override {
        auto c = establish_connection(app_data.path());
        ASSERT_TRUE(c);
        ASSERT_TRUE(run_migrations(*c));
    }
    int64_t stored_games() {
        auto c = establish_connection(app_data.path());
        auto st = c->prepare("SELECT count(*) FROM game_history");
        EXPECT_TRUE(st && *st->step());
        return st->column_int(0);
    }
    // A file of `hands` generated hands with game numbers of its own.
    std::string hand_file(const std::string& folder, const std::string& name, size_t hands, uint64_t seed) {
        auto path = folders.path() / folder / name;
        write_file(path, test::generate_hand_history(hands, seed, {.tournament_percent = 0}));
        return (folders.path() / folder).string();
    }
    TempDir app_data{"import-db"};
    TempDir folders{"import-hands"};
    RecordingSink sink;
};

TEST_F(ImportTest, EveryFileSendsProgressThenTheSaveCompletes) {
    std::string one = hand_file("one", "a.txt", 3, 1);
    hand_file("one", "b.txt", 2, 2);
    std::string two = hand_file("two", "c.txt", 4, 3);
    hand_file("two", "d.txt", 1, 4);
    write_file(folders.path() / "two" / "e.txt", "no hand in here\n");  // counts as processed
    std::filesystem::create_directories(folders.path() / "two" / "sub");  // passed over

    int64_t stored_at_completion = -1;
    sink.on_event = [&](const RecordingSink::Event& e) {
        if (e.name == "import-completed") stored_at_completion = stored_games();
    };
    auto r = run_import({one, two}, sink, opener());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(sink.lines(), (std::vector<std::string>{
                                R"(import-progress {"processed_files":1,"total_files":5})",
                                R"(import-progress {"processed_files":2,"total_files":5})",
                                R"(import-progress {"processed_files":3,"total_files":5})",
                                R"(import-progress {"processed_files":4,"total_files":5})",
                                R"(import-progress {"processed_files":5,"total_files":5})",
                                R"(import-completed {"total_files":5})",
                            }));
    EXPECT_EQ(stored_at_completion, 10);
}

TEST_F(ImportTest, RepeatedImportStoresEachGameOnce) {
    std::string one = hand_file("one", "a.txt", 5, 7);
    ASSERT_TRUE(run_import({one}, sink, opener()));
    ASSERT_TRUE(run_import({one, one}, sink, opener()));
    EXPECT_EQ(stored_games(), 5);
}

TEST_F(ImportTest, NoFoldersOrEmptyFoldersSaveNothingAndComplete) {
    std::filesystem::create_directories(folders.path() / "empty");
    for (std::vector<std::string> paths : {std::vector<std::string>{}, {(folders.path() / "empty").string()}}) {
        RecordingSink s;
        auto r = run_import(paths, s, opener());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(s.lines(), std::vector<std::string>{R"(import-completed {"total_files":0})"});
    }
    EXPECT_EQ(stored_games(), 0);
}

TEST_F(ImportTest, AtMostFourFilesAreWorkedOnAtATime) {
    std::string folder;
    for (int i = 0; i < 12; ++i) folder = hand_file("many", "f" + std::to_string(100 + i) + ".txt", 2, 20 + i);
    std::mutex m;
    std::condition_variable cv;
    int in_flight = 0, most = 0, started = 0;
    ImportOptions options;
    options.on_file_start = [&](const std::string&) {
        std::unique_lock lock(m);
        ++started;
        most = std::max(most, ++in_flight);
        cv.notify_all();
        // hold each file until four are under way (or no more can come)
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return in_flight >= 4 || started == 12; });
    };
    options.on_file_end = [&](const std::string&) {
        std::lock_guard lock(m);
        --in_flight;
    };
    auto r = run_import({folder}, sink, opener(), options);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(most, 4);
    EXPECT_EQ(started, 12);
    EXPECT_EQ(stored_games(), 24);
    EXPECT_EQ(sink.events().size(), 13u);
}

TEST_F(ImportTest, UnreadableFileRejectsTheCallAndSavesNothing) {
    std::string folder = hand_file("bad", "a.txt", 3, 40);
    write_file(folders.path() / "bad" / "placeholder", "");
    test::make_unreadable_file(folders.path() / "bad" / "b.txt");
    hand_file("bad", "c.txt", 3, 41);
    auto r = run_import({folder}, sink, opener());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Task failed: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find("b.txt"), std::string::npos) << r.error();
    EXPECT_EQ(stored_games(), 0);
    for (const auto& e : sink.events()) EXPECT_NE(e.name, "import-completed");
}

// A disk image or a log in the folder, or a file whose task runs out of
// memory: the call is rejected with the file's own text, nothing is saved,
// and the program goes on.
TEST_F(ImportTest, AFileTooLargeOrATaskThatThrowsRejectsTheCallAndSavesNothing) {
    struct Case {
        const char* name;
        bool sparse;  // else the task throws
        const char* error;
    };
    const Case cases[] = {
        {"disk.img", true, ": the file is larger than 64 MB"},
        {"b.txt", false, ": not enough memory to read the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir hands{"import-big"};
        const auto target = hands.path() / c.name;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            write_file(hands.path() / name, test::generate_hand_history(3, 60, {.tournament_percent = 0}));
        }
        if (c.sparse) {
            std::ofstream(target, std::ios::binary) << "";
            std::filesystem::resize_file(target, std::uintmax_t(1) << 40);
        }
        ImportOptions options;
        options.on_file_start = [&](const std::string& path) {
            if (!c.sparse && path == target.string()) throw std::bad_alloc();
        };
        RecordingSink events;
        auto r = run_import({hands.path().string()}, events, opener(), options);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Task failed: " + target.string() + c.error);
        EXPECT_EQ(stored_games(), 0);
        for (const auto& e : events.events()) EXPECT_NE(e.name, "import-completed");
    }
}

TEST_F(ImportTest, FilesStillQueuedAfterARejectionAreNotStarted) {
    write_file(folders.path() / "q" / "placeholder", "");
    test::make_unreadable_file(folders.path() / "q" / "a.txt");
    for (int i = 0; i < 5; ++i) hand_file("q", "f" + std::to_string(i) + ".txt", 1, 50 + i);
    std::atomic<int> started{0};
    ImportOptions options;
    options.parallel_files = 1;
    options.on_file_start = [&](const std::string&) { ++started; };
    auto r = run_import({(folders.path() / "q").string()}, sink, opener(), options);
    ASSERT_FALSE(r);
    EXPECT_EQ(started.load(), 1);
    EXPECT_TRUE(sink.events().empty());
}

TEST_F(ImportTest, FolderThatCannotBeListedSendsNoEvent) {
    std::string missing = (folders.path() / "missing").string();
    auto r = run_import({missing}, sink, opener());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(missing), std::string::npos) << r.error();
    EXPECT_TRUE(sink.events().empty());
}

TEST_F(ImportTest, DatabaseThatCannotBeOpenedRejectsBeforeReading) {
    std::string folder = hand_file("one", "a.txt", 1, 60);
    auto bad = (app_data.path() / "no" / "such");
    auto r = run_import({folder}, sink, connection_opener(bad));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Error connecting to " + (bad / "db.db").string() + ": unable to open database file");
    EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

// The import's inputs: a path the system cannot name, one folder under
// several spellings, old Mac line ends, a hand of too many seats.
TEST_F(ImportTest, InputsAsTheUserGivesThem) {
    const std::string a = hand_file("A", "one.txt", 3, 60);
    hand_file("A", "two.txt", 2, 61);
    const auto link = folders.path() / "link-to-A";
    std::filesystem::create_directory_symlink(a, link);
    std::string cr_only = test::generate_hand_history(4, 62, {.tournament_percent = 0});
    for (char& c : cr_only) {
        if (c == '\n') c = '\r';
    }
    write_file(folders.path() / "mac" / "old.txt", cr_only);
    std::string crowded = test::generate_hand_history(2, 63, {.tournament_percent = 0});
    {
        // the second hand claims 100,000 seats, each with its line
        size_t second = crowded.find("#Game No :", 1);
        size_t count = crowded.find("Total number of players : ", second);
        size_t end = crowded.find('\n', count);
        std::string seats;
        for (int i = 1; i <= 100000; ++i) seats += "Seat " + std::to_string(i) + ": P" + std::to_string(i) + " ( $1 )\n";
        crowded.replace(count, end - count + 1, "Total number of players : 100000\n" + seats);
    }
    write_file(folders.path() / "crowded" / "big.txt", crowded);

    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::optional<std::string> error;
        int files_read;
        int64_t games;
        const char* report;  // a line on standard error
    };
    const std::string nul_path = a + std::string(1, '\0') + "/etc";
    const Case cases[] = {
        {"a NUL in a path", {a, nul_path}, "Invalid path: " + nul_path, 0, 0, nullptr},
        {"one folder four times", {a, a, a, a}, std::nullopt, 2, 5, nullptr},
        {"other spellings and a link", {a, a + "/", a + "/.", link.string()}, std::nullopt, 2, 5, nullptr},
        {"CR-only line ends", {(folders.path() / "mac").string()}, std::nullopt, 1, 4, nullptr},
        {"a hand of 100,000 seats", {(folders.path() / "crowded").string()}, std::nullopt, 1, 1,
         "More than 10 seat lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto conn = establish_connection(app_data.path());
            ASSERT_TRUE(conn->exec("DELETE FROM player_action; DELETE FROM player; DELETE FROM board; "
                                   "DELETE FROM player_preflop_stats; DELETE FROM game_history"));
        }
        std::atomic<int> read{0};
        ImportOptions options;
        options.on_file_start = [&](const std::string&) { ++read; };
        ::testing::internal::CaptureStderr();
        auto r = run_import(c.paths, sink, opener(), options);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r) << r.error();
        }
        EXPECT_EQ(read.load(), c.files_read);
        EXPECT_EQ(stored_games(), c.games);
        if (c.report) {
            EXPECT_NE(err.find(c.report), std::string::npos) << err;
        }
    }
}

}  // namespace
}  // namespace vm
