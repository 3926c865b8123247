#include "support/test_db.h"

#include "import/hand_history_monitor.h"
#include "hands/hand_generator.h"
#include "hands/split_pot.h"
#include "hands/unreadable_file.h"
#include "hand_test_util.h"
#include "store/kv_store.h"
#include "util/shutdown.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <limits>
#include <fstream>
#include <set>
#include <thread>

namespace vm {
namespace {

using namespace std::chrono;
using testing::TempDir;
using testing::write_file;
using Clock = system_clock;

// Time as the monitor sees it: moved only by the test and by the monitor's
// own sleeps.
struct FakeTime {
    std::mutex m;
    Clock::time_point now = Clock::time_point(sys_days(year(2025) / 10 / 20) + hours(12) + milliseconds(500));
    steady_clock::time_point steady = steady_clock::time_point(hours(1000));
    std::function<void()> on_sleep;  // runs inside each sleep, after the time moved
    std::vector<std::thread::id> sleepers;

    MonitorClock clock() {
        return {[this] {
                    std::lock_guard lock(m);
                    return now;
                },
                [this](milliseconds d) {
                    {
                        std::lock_guard lock(m);
                        now += d;
                        steady += d;
                        sleepers.push_back(std::this_thread::get_id());
                    }
                    if (on_sleep) on_sleep();
                },
                [this] {
                    std::lock_guard lock(m);
                    return steady;
                }};
    }
    void advance(seconds s) {
        std::lock_guard lock(m);
        now += s;
        steady += s;
    }
    // The wall clock set, as time synchronisation or a user does.
    void step_wall(seconds s) {
        std::lock_guard lock(m);
        now += s;
    }
    Clock::time_point at(seconds offset) {
        std::lock_guard lock(m);
        return now + offset;
    }
};

void set_mtime(const std::filesystem::path& path, Clock::time_point t) {
    auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = establish_connection(app_data.path());
        ASSERT_TRUE(c);
        ASSERT_TRUE(run_migrations(*c));
    }
    std::unique_ptr<HandHistoryMonitor> make_monitor(std::vector<std::string> folders = {},
                                                     std::shared_ptr<KvStore> store = nullptr) {
        if (folders.empty()) folders = {watched.path().string()};
        auto opener = [this]() {
            ++opens;
            if (fail_opens) return Result<sql::Connection>::failure("Error connecting to nowhere");
            return establish_connection(app_data.path());
        };
        auto m = std::make_unique<HandHistoryMonitor>(opener, folders, time.clock(), std::nullopt, std::move(store));
        // The tests drive passes directly: a monitor counts as running.
        std::lock_guard lock(m->shared()->running_mutex);
        m->shared()->running = true;
        return m;
    }
    int64_t stored_games() {
        auto c = establish_connection(app_data.path());
        auto st = c->prepare("SELECT count(*) FROM game_history");
        EXPECT_TRUE(st && *st->step());
        return st->column_int(0);
    }
    // A file of generated hands, changed at the given time.
    std::filesystem::path hand_file(const std::string& name, size_t hands, uint64_t seed, Clock::time_point changed) {
        auto path = watched.path() / name;
        write_file(path, test::generate_hand_history(hands, seed, {.tournament_percent = 0}));
        set_mtime(path, changed);
        return path;
    }
    bool pass(HandHistoryMonitor& m) { return HandHistoryMonitor::run_pass(*m.shared()); }
    // A monitor with its store, as one run of the program holds them.
    struct StoredMonitor {
        std::unique_ptr<KvStores> stores;
        std::shared_ptr<KvStore> store;
        std::unique_ptr<HandHistoryMonitor> m;
    };
    // Ends the run's monitor and store, if any, and opens them again from
    // the store's file, as a new run of the program does.
    void restart(StoredMonitor& run) {
        run.m.reset();
        run.store.reset();
        run.stores = std::make_unique<KvStores>(app_data.path());
        auto opened = run.stores->open(kMonitorStore);
        ASSERT_TRUE(opened) << opened.error();
        run.store = *opened;
        run.m = make_monitor({}, run.store);
    }
    // Passes ten seconds apart until every file has been quiet long enough
    // for its last hand to be taken.
    void settle(HandHistoryMonitor& m) {
        for (int i = 0; i < 3; ++i) {
            time.advance(kMonitorPause);
            EXPECT_TRUE(pass(m));
        }
    }
    std::string scalar(const std::string& query) {
        auto c = establish_connection(app_data.path());
        auto st = c->prepare(query);
        if (!st || !*st->step()) return "none";
        return st->column_text(0);
    }

    TempDir app_data{"monitor-db"};
    TempDir watched{"monitor-hands"};
    FakeTime time;
    std::atomic<int> opens{0};
    bool fail_opens = false;
};

TEST_F(MonitorTest, FilesChangedBeforeTheStartAreLeftToTheImport) {
    hand_file("old.txt", 3, 1, time.at(-seconds(3600)));
    hand_file("second-before.txt", 3, 2, time.at(-seconds(2)));
    auto m = make_monitor();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pass(*m));
        time.advance(seconds(10));
    }
    EXPECT_EQ(stored_games(), 0);
    EXPECT_EQ(opens.load(), 0);  // no game, no connection
}

TEST_F(MonitorTest, ChangedFileIsStoredAndAppendedHandsOnTheNextPass) {
    auto m = make_monitor();
    auto file = hand_file("live.txt", 3, 3, time.at(seconds(2)));
    time.advance(seconds(5));
    const auto first_start = time.at(seconds(0));
    EXPECT_TRUE(pass(*m));
    // The last hand may still be being written: the others are stored.
    EXPECT_EQ(stored_games(), 2);
    EXPECT_EQ(m->last_scan(), first_start - seconds(1));
    settle(*m);  // quiet for twenty seconds: the last hand too
    EXPECT_EQ(stored_games(), 3);

    // The client appends two hands, in the same second as the next pass:
    // the first of them is followed by the second, which waits.
    time.advance(seconds(10));
    write_file(file, test::generate_hand_history(5, 3, {.tournament_percent = 0}));
    set_mtime(file, time.at(seconds(0)));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(stored_games(), 4);
    settle(*m);
    EXPECT_EQ(stored_games(), 5);

    // Once taken, an unchanged file is not read again.
    const int opened = opens.load();
    settle(*m);
    EXPECT_EQ(opens.load(), opened);
}

TEST_F(MonitorTest, HandAppendedInTheSecondOfAPassStartIsReadNextPass) {
    auto m = make_monitor();
    time.advance(seconds(10));
    const auto pass_start = time.at(seconds(0));
    EXPECT_TRUE(pass(*m));  // finds nothing
    // written just after the scan looked, within the same second
    hand_file("late.txt", 2, 4, pass_start + milliseconds(300));
    time.advance(seconds(10));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(stored_games(), 1);
    settle(*m);
    EXPECT_EQ(stored_games(), 2);
}

TEST_F(MonitorTest, BadFileIsReportedAndRetriedWhileTheOthersAreStored) {
    auto m = make_monitor();
    auto bad = watched.path() / "bad.txt";
    test::make_unreadable_file(bad);
    hand_file("good.txt", 3, 5, time.at(seconds(1)));
    time.advance(seconds(5));

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass(*m));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error reading hand histories: ", 0), 0u) << err;
    EXPECT_NE(err.find("bad.txt"), std::string::npos) << err;
    EXPECT_EQ(stored_games(), 2);

    // Not changed since, yet tried again on every pass until it reads.
    time.advance(seconds(10));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass(*m));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("bad.txt"), std::string::npos);

    std::filesystem::remove(bad);
    write_file(bad, test::generate_hand_history(2, 6, {.tournament_percent = 0}));
    set_mtime(bad, time.at(-seconds(60)));  // an old time does not hide it
    ::testing::internal::CaptureStderr();
    settle(*m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(stored_games(), 5);
}

TEST_F(MonitorTest, FailedSaveKeepsTheLastScan) {
    auto m = make_monitor();
    hand_file("a.txt", 2, 7, time.at(seconds(1)));
    const auto start = m->last_scan();
    time.advance(seconds(5));
    fail_opens = true;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error saving hand histories: Error connecting to nowhere\n");
    EXPECT_EQ(m->last_scan(), start);
    fail_opens = false;
    time.advance(seconds(10));
    EXPECT_TRUE(pass(*m));  // the same file again, now stored
    EXPECT_EQ(stored_games(), 1);
    settle(*m);
    EXPECT_EQ(stored_games(), 2);
}

// A folder that cannot be listed (a drive unplugged, a folder renamed)
// costs only its own files, is reported once when it goes and once when it
// is back, and its files changed meanwhile are read then.
TEST_F(MonitorTest, AFolderThatCannotBeListedStopsOnlyItself) {
    TempDir other{"monitor-other"};
    const std::string gone = (other.path() / "drive").string();
    std::filesystem::create_directories(gone);
    auto m = make_monitor({gone, watched.path().string()});
    time.advance(seconds(10));
    EXPECT_TRUE(pass(*m));
    std::filesystem::rename(gone, other.path() / "away");

    hand_file("a.txt", 2, 8, time.at(seconds(1)));
    std::string err;
    for (int i = 0; i < 3; ++i) {
        time.advance(seconds(10));
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(pass(*m));
        err += ::testing::internal::GetCapturedStderr();
        EXPECT_GE(stored_games(), 1) << "pass " << i;  // the other folder's hand, at the first pass
    }
    EXPECT_EQ(stored_games(), 2);
    EXPECT_EQ(err, "Error reading hand histories: " + gone + ": No such file or directory\n");
    // The earliest folder's time, for a monitor that takes over.
    EXPECT_LT(m->last_scan(), time.at(-seconds(30)));

    // Back with a file written while it was away, whose time lies before
    // the other folder's last scan.
    std::filesystem::rename(other.path() / "away", gone);
    write_file(std::filesystem::path(gone) / "b.txt", test::generate_hand_history(3, 9, {.tournament_percent = 0}));
    set_mtime(std::filesystem::path(gone) / "b.txt", time.at(-seconds(25)));
    time.advance(seconds(10));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Reading hand histories again from " + gone + "\n");
    EXPECT_EQ(stored_games(), 4);
    ::testing::internal::CaptureStderr();
    settle(*m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(stored_games(), 5);
    EXPECT_EQ(m->last_scan(), time.at(-seconds(1)));
}

// The client writes a split pot in two goes, the user's "collected" line
// twelve seconds after the rest. The hand is taken only once complete.
TEST_F(MonitorTest, AHandWrittenInTwoGoesIsStoredWhole) {
    const std::string body = vm::test::kSplitPotBody;
    const std::string first = testing::cash_hand("7001", 3, body);
    const std::string whole = first + vm::test::kSplitPotRest;
    // The two writes as the mapping reads them: the first alone is a loss.
    ASSERT_EQ(testing::map_text(first).games.at(0).hero_profit.to_string(), "-0.02");
    ASSERT_EQ(testing::map_text(whole).games.at(0).hero_profit.to_string(), "0.00");

    auto m = make_monitor();
    const auto path = watched.path() / "split.txt";
    const auto written = time.at(seconds(2));
    write_file(path, first);
    set_mtime(path, written);
    for (seconds after : {seconds(1), seconds(11)}) {
        time.advance(duration_cast<seconds>(written + after - time.at(seconds(0))));
        EXPECT_TRUE(pass(*m));
    }
    EXPECT_EQ(stored_games(), 0) << "taken before the client finished writing it";
    write_file(path, whole);
    set_mtime(path, written + seconds(12));
    for (int i = 0; i < 4; ++i) {
        time.advance(seconds(10));
        EXPECT_TRUE(pass(*m));
    }
    EXPECT_EQ(stored_games(), 1);
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
}

// A hand followed by the next one's first line is complete however fresh
// the file; a file whose last hand is held back is read by the next start
// even when nothing changes it again.
TEST_F(MonitorTest, HeldBackFilesOutliveTheMonitor) {
    KvStores stores(app_data.path());
    auto store = stores.open(kMonitorStore);
    ASSERT_TRUE(store) << store.error();
    auto m = make_monitor({}, *store);
    const auto path = watched.path() / "hh.txt";
    const std::string text = test::generate_hand_history(3, 11, {.tournament_percent = 0});
    // the third hand cut after its first line
    const size_t third = text.find("#Game No :", text.find("#Game No :", text.find("#Game No :") + 1) + 1);
    ASSERT_NE(third, std::string::npos);
    write_file(path, text.substr(0, text.find('\n', third) + 1));
    set_mtime(path, time.at(seconds(1)));
    time.advance(seconds(3));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(stored_games(), 2);  // both followed by a hand's first line
    EXPECT_EQ((*store)->get(kHeldBackKey), nlohmann::json::array({path.string()}));

    // The program ends; the client finishes the hand meanwhile.
    m.reset();
    write_file(path, text);
    set_mtime(path, time.at(-seconds(1)));
    time.advance(seconds(60));
    KvStores reopened(app_data.path());
    auto again = reopened.open(kMonitorStore);
    ASSERT_TRUE(again);
    auto next = make_monitor({}, *again);  // starts from now: the file's time is older
    EXPECT_TRUE(pass(*next));
    EXPECT_EQ(stored_games(), 2);
    settle(*next);
    EXPECT_EQ(stored_games(), 3);
    EXPECT_EQ((*again)->get(kHeldBackKey), nlohmann::json::array());
}

TEST_F(MonitorTest, EmptyFolderListAdvancesWithoutAConnection) {
    auto m = make_monitor();
    m->shared()->folders.clear();
    time.advance(seconds(3));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(m->last_scan(), time.at(-seconds(1)));
    EXPECT_EQ(opens.load(), 0);
}

TEST_F(MonitorTest, ReplacementStartsFromTheLastScanOfTheOneItReplaces) {
    auto old = make_monitor();
    time.advance(seconds(20));
    EXPECT_TRUE(pass(*old));
    HandHistoryMonitor next(connection_opener(app_data.path()), {watched.path().string()}, time.clock(),
                            old->last_scan());
    EXPECT_EQ(next.last_scan(), old->last_scan());
    HandHistoryMonitor fresh(connection_opener(app_data.path()), {watched.path().string()}, time.clock());
    EXPECT_EQ(fresh.last_scan(), time.at(seconds(0)));
    EXPECT_FALSE(fresh.running());
}

TEST_F(MonitorTest, StopEndsTheLoopAfterItsSleepAndStartRunsOneThread) {
    HandHistoryMonitor m(connection_opener(app_data.path()), {watched.path().string()}, time.clock());
    std::atomic<int> sleeps{0};
    auto shared = m.shared();
    time.on_sleep = [&] {
        if (++sleeps == 3) m.stop();
    };
    m.start();
    m.start();  // already running: no second thread
    for (int i = 0; i < 500 && m.running(); ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_FALSE(m.running());
    // the thread's last sleep is its third; it ends without another pass
    for (int i = 0; i < 100 && shared.use_count() > 1; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(shared.use_count(), 2);  // the object and this test: the thread let go
    EXPECT_EQ(sleeps.load(), 3);
    std::lock_guard lock(time.m);
    EXPECT_EQ(std::set<std::thread::id>(time.sleepers.begin(), time.sleepers.end()).size(), 1u);
}

TEST_F(MonitorTest, ShutdownEndsTheLoop) {
    auto m = make_monitor();
    int sleeps = 0;
    time.on_sleep = [&] {
        if (++sleeps == 2) SHUTDOWN_REQUESTED.store(true);
    };
    std::thread t(HandHistoryMonitor::run_loop, m->shared());
    t.join();
    SHUTDOWN_REQUESTED.store(false);
    EXPECT_EQ(sleeps, 2);
    EXPECT_TRUE(m->running());  // only the flag ended it
}


// The split pot of the client's own files, whole: a last hand taken too
// early would show as -0.02.
std::string split_pot(const std::string& id) {
    return testing::cash_hand(id, 3, std::string(vm::test::kSplitPotBody) + vm::test::kSplitPotRest);
}
std::string split_pot_first_write(const std::string& id) { return testing::cash_hand(id, 3, vm::test::kSplitPotBody); }

void append(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

struct ClockCase {
    const char* name;
    seconds other_files;  // spent on the files read before this one, on the first pass
    seconds steady;       // from the first pass's start to the second's, on each clock
    seconds wall;
    bool new_file;        // a file written just before the second pass
    bool taken;
};

class MonitorClockCases : public MonitorTest, public ::testing::WithParamInterface<ClockCase> {};

// The last hand waits twenty seconds on the steady clock from the look
// that found it, whatever the wall clock does; a wall clock set back moves
// the folders' times with it, so a file written after the step is read.
TEST_P(MonitorClockCases, TheLastHandWaitsOnTheSteadyClockFromItsLook) {
    const ClockCase& c = GetParam();
    auto m = make_monitor();
    time.advance(seconds(2));
    const auto split = watched.path() / "split.txt";
    write_file(split, split_pot("7001"));
    set_mtime(split, time.at(seconds(0)));
    // Read first, by name; holds no hand.
    write_file(watched.path() / "a-other.txt", "Summary of a session\n");
    set_mtime(watched.path() / "a-other.txt", time.at(seconds(0)));
    m->shared()->between_look_and_read = [&](const std::string& path) {
        if (path.ends_with("a-other.txt")) time.advance(c.other_files);
    };
    time.advance(seconds(3));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(stored_games(), 0);

    time.advance(c.steady - c.other_files);  // from the first pass's start
    time.step_wall(c.wall - c.steady);
    if (c.new_file) hand_file("new.txt", 2, 22, time.at(seconds(0)));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), c.taken ? "0" : "none");
    EXPECT_EQ(stored_games(), (c.taken ? 1 : 0) + (c.new_file ? 1 : 0));
    // Wherever it is taken, it is whole.
    settle(*m);
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, MonitorClockCases,
    ::testing::Values(ClockCase{"SteadyTenWallTwentyFive", seconds(0), seconds(10), seconds(25), false, false},
                      ClockCase{"SteadyTwentyWallBackAnHour", seconds(0), seconds(20), seconds(-3600), false, true},
                      ClockCase{"SteadyTenWallTen", seconds(0), seconds(10), seconds(10), false, false},
                      ClockCase{"EightSecondsOnOtherFilesThenFourteen", seconds(8), seconds(22), seconds(22), false,
                                false},
                      ClockCase{"EightSecondsOnOtherFilesThenTwenty", seconds(8), seconds(28), seconds(28), false,
                                true},
                      ClockCase{"NewFileAfterAStepBack", seconds(0), seconds(10), seconds(-3600), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The client's write lands between the look at the file and its read, on
// the pass that finds the file quiet: the hand it begins is not the quiet
// file's last hand.
TEST_F(MonitorTest, AWriteBetweenTheLookAndTheReadIsNotTakenAsQuiet) {
    auto m = make_monitor();
    const auto path = watched.path() / "split.txt";
    time.advance(seconds(2));
    write_file(path, split_pot_first_write("7001"));
    set_mtime(path, time.at(seconds(0)));
    time.advance(seconds(3));
    EXPECT_TRUE(pass(*m));
    time.advance(seconds(10));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(stored_games(), 0);

    bool written = false;
    m->shared()->between_look_and_read = [&](const std::string&) {
        if (written) return;
        written = true;
        append(path, vm::test::kSplitPotRest + split_pot_first_write("7002"));
        set_mtime(path, time.at(seconds(0)));
    };
    time.advance(seconds(10));
    EXPECT_TRUE(pass(*m));
    ASSERT_TRUE(written);
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7002'"), "none");
    time.advance(seconds(10));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7002'"), "none");

    append(path, vm::test::kSplitPotRest);  // the client's second go
    set_mtime(path, time.at(seconds(1)));
    settle(*m);
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7002'"), "0");
}

enum class Fate {
    RenamedDone,
    RenamedThenFinished,
    MovedOutDone,
    NextHandThenMovedOut,
    CutWhileChanging,
    RemovedWhileChanging,
    // A new file of other hands takes the kept file's name.
    RenamedThenNewFile,
    RenamedThenFinishedThenNewFile,
    MovedOutThenLargerFile,
    MovedOutThenSameSizeFile,
    CutToNothingThenGrown,
    RemovedThenNewFileOfTheSameInode,
    ReplacedWhileChanging,
};
enum class Across { SameMonitor, StopAndStart, Restart };

struct FateCase {
    Fate fate;
    Across across;
};

std::string fate_name(const ::testing::TestParamInfo<FateCase>& info) {
    static const char* fates[] = {"RenamedDone",
                                  "RenamedThenFinished",
                                  "MovedOutDone",
                                  "NextHandThenMovedOut",
                                  "CutWhileChanging",
                                  "RemovedWhileChanging",
                                  "RenamedThenNewFile",
                                  "RenamedThenFinishedThenNewFile",
                                  "MovedOutThenLargerFile",
                                  "MovedOutThenSameSizeFile",
                                  "CutToNothingThenGrown",
                                  "RemovedThenNewFileOfTheSameInode",
                                  "ReplacedWhileChanging"};
    static const char* acrosses[] = {"", "AcrossStopAndStart", "AcrossRestart"};
    return std::string(fates[int(info.param.fate)]) + acrosses[int(info.param.across)];
}

class MonitorFileFates : public MonitorTest, public ::testing::WithParamInterface<FateCase> {};

// A file whose last hand waits, renamed, moved away, cut or removed, and
// perhaps a new file of other hands under its name: the hand is stored
// whole when it was done, and when it was still being written it is not
// stored and standard error says so once. The new file's hands are stored
// too.
TEST_P(MonitorFileFates, AWaitingHandIsStoredWholeOrSaidLost) {
    const FateCase c = GetParam();
    const bool changing = c.fate == Fate::CutWhileChanging || c.fate == Fate::RemovedWhileChanging ||
                          c.fate == Fate::ReplacedWhileChanging;
    StoredMonitor run;
    restart(run);

    const auto path = watched.path() / "hh.txt";
    const std::string first = split_pot("7000");
    const std::string second_go = split_pot_first_write("7001");
    const std::string early = second_go.substr(0, second_go.find("** Summary **"));
    const bool next_hand = c.fate == Fate::NextHandThenMovedOut;
    const bool done = c.fate != Fate::RenamedThenFinished && c.fate != Fate::RenamedThenFinishedThenNewFile && !changing;
    // The waiting hand when the file goes: a whole next hand, written at
    // once, is a hand seen for the first time, not one still changing.
    const std::string waiting = next_hand ? "7002" : "7001";
    time.advance(seconds(2));
    write_file(path, first + (done ? split_pot("7001") : changing ? early : second_go));
    set_mtime(path, time.at(seconds(0)));
    time.advance(seconds(3));
    EXPECT_TRUE(pass(*run.m));
    EXPECT_EQ(stored_games(), 1);
    if (changing || next_hand) {  // the next pass sees the hand grow, or the next one whole
        time.advance(seconds(10));
        write_file(path, first + (next_hand ? split_pot("7001") + split_pot("7002") : second_go));
        set_mtime(path, time.at(seconds(0)));
        EXPECT_TRUE(pass(*run.m));
    }
    ASSERT_EQ(run.store->get(kHeldBackKey), nlohmann::json::array({path.string()}));
    ASSERT_TRUE(run.store->get(kHeldBackHandsKey)->contains(path.string()));

    TempDir elsewhere{"monitor-archive"};
    const auto renamed = watched.path() / "renamed.txt";
    // Other hands, as the client writes a new file under a name it used
    // before: one of the same size as the kept file, or larger.
    const std::string same_size = split_pot("8000") + split_pot("8001");
    const std::string larger = split_pot("8000") + split_pot("8001") + split_pot("8002");
    ASSERT_EQ(same_size.size(), (first + split_pot("7001")).size());
    std::string new_file;
    switch (c.fate) {
        case Fate::RenamedDone: std::filesystem::rename(path, renamed); break;
        case Fate::RenamedThenFinished:
        case Fate::RenamedThenFinishedThenNewFile:
            std::filesystem::rename(path, renamed);
            append(renamed, vm::test::kSplitPotRest);
            set_mtime(renamed, time.at(seconds(1)));
            if (c.fate == Fate::RenamedThenFinishedThenNewFile) new_file = larger;
            break;
        case Fate::RenamedThenNewFile:
            std::filesystem::rename(path, renamed);  // its time kept, as a rename does
            new_file = larger;
            break;
        case Fate::MovedOutDone:
        case Fate::NextHandThenMovedOut: std::filesystem::rename(path, elsewhere.path() / "hh.txt"); break;
        case Fate::MovedOutThenLargerFile:
        case Fate::ReplacedWhileChanging:
            std::filesystem::rename(path, elsewhere.path() / "hh.txt");
            new_file = larger;
            break;
        case Fate::MovedOutThenSameSizeFile:
            std::filesystem::rename(path, elsewhere.path() / "hh.txt");
            new_file = same_size;
            break;
        case Fate::CutWhileChanging:
            std::filesystem::resize_file(path, first.size());
            set_mtime(path, time.at(seconds(1)));
            break;
        case Fate::CutToNothingThenGrown:
            std::filesystem::resize_file(path, 0);
            new_file = larger;
            break;
        case Fate::RemovedWhileChanging: std::filesystem::remove(path); break;
        case Fate::RemovedThenNewFileOfTheSameInode: {
            struct stat before {};
            ASSERT_EQ(::stat(path.c_str(), &before), 0);
            std::filesystem::remove(path);
            write_file(path, larger);
            struct stat after {};
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            if (after.st_ino != before.st_ino) GTEST_SKIP() << "the file system gave the new file another inode";
            new_file = larger;
            break;
        }
    }
    if (!new_file.empty()) {
        write_file(path, new_file);  // into the same inode where one is there
        set_mtime(path, time.at(seconds(1)));
    }
    if (c.across == Across::StopAndStart) {
        run.m->stop();
        run.m = make_monitor({}, run.store);
    } else if (c.across == Across::Restart) {
        restart(run);
    }
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
        time.advance(seconds(10));
        EXPECT_TRUE(pass(*run.m));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (changing) {
        EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "none");
        EXPECT_EQ(err, "Hand of game 7001 not stored: its file " + path.string() +
                           " was moved or cut while it was written\n");
    } else {
        EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '" + waiting + "'"), "0");
        EXPECT_EQ(err, "");
    }
    const int64_t new_hands = int64_t(new_file.empty() ? 0 : new_file == larger ? 3 : 2);
    EXPECT_EQ(stored_games(), (changing ? 1 : next_hand ? 3 : 2) + new_hands);
    if (new_hands) {
        EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '8001'"), "0");
    }
    EXPECT_EQ(run.store->get(kHeldBackKey), nlohmann::json::array());
    EXPECT_EQ(run.store->get(kHeldBackHandsKey), nlohmann::json::object());
}

INSTANTIATE_TEST_SUITE_P(Fates, MonitorFileFates, ::testing::ValuesIn([] {
                             std::vector<FateCase> all;
                             for (int f = 0; f <= int(Fate::ReplacedWhileChanging); ++f) {
                                 for (Across a : {Across::SameMonitor, Across::StopAndStart, Across::Restart}) {
                                     all.push_back({Fate(f), a});
                                 }
                             }
                             return all;
                         }()),
                         fate_name);

// The earlier version listed only the paths: such a file is read whole on
// the first pass, and its last hand taken by the usual rule.
TEST_F(MonitorTest, AStoreOfPathsAloneIsReadAsBefore) {
    const auto path = watched.path() / "hh.txt";
    write_file(path, split_pot("7000") + split_pot("7001"));
    set_mtime(path, time.at(-seconds(600)));
    {
        KvStores stores(app_data.path());
        auto store = stores.open(kMonitorStore);
        ASSERT_TRUE(store);
        (*store)->set(kHeldBackKey, nlohmann::json::array({path.string(), (watched.path() / "gone.txt").string()}));
        ASSERT_TRUE((*store)->save());
    }
    KvStores stores(app_data.path());
    auto store = stores.open(kMonitorStore);
    ASSERT_TRUE(store);
    auto m = make_monitor({}, *store);
    ::testing::internal::CaptureStderr();
    time.advance(seconds(10));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(stored_games(), 1);
    EXPECT_EQ((*store)->get(kHeldBackKey), nlohmann::json::array({path.string()}));
    settle(*m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
    EXPECT_EQ((*store)->get(kHeldBackKey), nlohmann::json::array());
}

// The client writes a file in pieces that end anywhere: within a character,
// within a line, between a hand's two goes; after each piece a pass reads
// it and the program is killed and started again. Every hand is stored
// whole, with its names as written, and none is said lost.
TEST_F(MonitorTest, AFileWrittenInPiecesWithARestartAfterEachIsStoredWhole) {
    const std::string jorg = "J\xC3\xB6rg";
    auto with_jorg = [&](std::string text) {
        for (size_t at = text.find("Ann"); at != std::string::npos; at = text.find("Ann", at + 1)) text.replace(at, 3, jorg);
        return text;
    };
    const std::string text = with_jorg(split_pot("7100") + split_pot_first_write("7101")) + vm::test::kSplitPotRest +
                             with_jorg(split_pot("7102"));
    const size_t second = text.find("#Game No : 7101"), third = text.find("#Game No : 7102");
    const std::vector<size_t> ends = {
        text.find("\xB6", second),                        // within the "\xC3\xB6" of a seat line
        text.find("posts big", second) + 4,               // within a line
        text.find(vm::test::kSplitPotRest, second),       // the hand's first go
        text.find("\xB6", third),                         // the next hand begun, within a character
        text.find("\xB6", text.find("shows", third)),     // within a character of its action lines
        text.size(),
    };
    const auto path = watched.path() / "hh.txt";
    StoredMonitor run;
    auto foreign_names = [&] {
        return scalar("SELECT count(*) FROM player WHERE name <> 'Bob' AND name <> '" + jorg + "'");
    };
    restart(run);
    ::testing::internal::CaptureStderr();
    size_t written = 0;
    for (size_t end : ends) {
        ASSERT_NE(end, std::string::npos);
        ASSERT_GT(end, written);
        time.advance(seconds(2));
        append(path, text.substr(written, end - written));
        written = end;
        set_mtime(path, time.at(seconds(0)));
        time.advance(seconds(8));
        EXPECT_TRUE(pass(*run.m));
        EXPECT_EQ(foreign_names(), "0") << "after " << end << " bytes";
        restart(run);
    }
    settle(*run.m);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(stored_games(), 3);
    for (const char* game : {"7100", "7101", "7102"}) {
        EXPECT_EQ(scalar(std::string("SELECT hero_profit FROM game_history WHERE id = '") + game + "'"), "0") << game;
        EXPECT_EQ(scalar(std::string("SELECT group_concat(name, ',') FROM (SELECT name FROM player WHERE game_id = '") +
                         game + "' ORDER BY name)"),
                  "Bob," + jorg)
            << game;
    }
    EXPECT_EQ(run.store->get(kHeldBackKey), nlohmann::json::array());
}

// A pass that would wait on the FIFO for good fails the test, and is let
// go on.
bool pass_past_fifo(HandHistoryMonitor& m, const std::filesystem::path& fifo) {
    auto done = std::async(std::launch::async, [&] { return HandHistoryMonitor::run_pass(*m.shared()); });
    if (done.wait_for(seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the pass waits on " << fifo;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets a waiting open go on
        if (writer >= 0) ::close(writer);
    }
    return done.get();
}

// A listed file swapped for a FIFO between the look and the read, as a
// hostile program could: passed over, said once.
TEST_F(MonitorTest, AFileSwappedForAFifoBeforeItsReadIsPassedOverOnce) {
    auto m = make_monitor();
    const auto path = hand_file("a.txt", 2, 31, time.at(seconds(1)));
    m->shared()->between_look_and_read = [&](const std::string& looked) {
        if (looked != path.string() || std::filesystem::is_fifo(path)) return;
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    time.advance(seconds(5));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass_past_fifo(*m, path));
    settle(*m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error reading hand histories: " + path.string() + ": not a regular file\n");
    EXPECT_EQ(stored_games(), 0);
    EXPECT_TRUE(m->shared()->unread.empty());
}

// The store is a file that a user or another program can damage: a path in
// it may name a FIFO, a device or a folder, and its numbers may be
// fractions or out of range. No pass waits on such a path or reads a
// device's endless bytes, each path dropped is said once, and a number out
// of range makes its entry a path alone, whose file is read whole.
TEST_F(MonitorTest, AStoreNamingNoFileOrNumbersOutOfRangeNeitherBlocksNorMisreads) {
    const auto fifo = watched.path() / "fifo.txt";
    const auto folder = watched.path() / "folder.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);
    struct NumberCase {
        const char* name;
        const char* key;
        nlohmann::json value;
    };
    const NumberCase numbers[] = {
        {"quiet-huge.txt", "quietMs", 1e300},
        {"quiet-max.txt", "quietMs", std::numeric_limits<std::int64_t>::max()},
        {"quiet-negative.txt", "quietMs", -1},
        {"size-fraction.txt", "size", 1.5},
        {"inode-negative.txt", "inode", -1},
    };
    nlohmann::json list = nlohmann::json::array({"/dev/zero", fifo.string(), folder.string()});
    nlohmann::json kept = nlohmann::json::object();
    int id = 9000;
    for (const NumberCase& n : numbers) {
        const auto path = watched.path() / n.name;
        const std::string last = split_pot(std::to_string(id + 1));
        write_file(path, split_pot(std::to_string(id)) + last);
        set_mtime(path, time.at(-seconds(600)));
        id += 2;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        nlohmann::json lines = nlohmann::json::array();
        const auto last_lines = lines_of_text(last);
        for (const std::string& l : *last_lines) lines.push_back(l);
        nlohmann::json entry = {{"game", std::to_string(id - 1)},
                                {"lines", lines},
                                {"size", st.st_size},
                                {"mtimeNs", std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec},
                                {"device", std::uint64_t(st.st_dev)},
                                {"inode", std::uint64_t(st.st_ino)},
                                {"quietMs", 0},
                                {"changing", false}};
        entry[n.key] = n.value;
        list.push_back(path.string());
        kept[path.string()] = entry;
    }
    {
        KvStores stores(app_data.path());
        auto store = stores.open(kMonitorStore);
        ASSERT_TRUE(store);
        (*store)->set(kHeldBackKey, list);
        (*store)->set(kHeldBackHandsKey, kept);
        ASSERT_TRUE((*store)->save());
    }
    KvStores stores(app_data.path());  // read back from the file, as at a start
    auto store = stores.open(kMonitorStore);
    ASSERT_TRUE(store);
    auto m = make_monitor({}, *store);

    ::testing::internal::CaptureStderr();
    time.advance(seconds(10));
    EXPECT_TRUE(pass_past_fifo(*m, fifo));
    settle(*m);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error reading hand histories: /dev/zero: not a regular file\n"
                   "Error reading hand histories: " + fifo.string() + ": not a regular file\n"
                   "Error reading hand histories: " + folder.string() + ": not a regular file\n");
    EXPECT_EQ(stored_games(), 2 * int64_t(std::size(numbers)));
    for (int game = 9001; game < id; game += 2) {
        EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '" + std::to_string(game) + "'"), "0");
    }
    EXPECT_EQ((*store)->get(kHeldBackKey), nlohmann::json::array());
}

// A folder that lists but whose files cannot be looked at: the waiting
// hand's file is not taken for gone. Root looks at any file, so the look
// runs in a child that gives up root.
TEST_F(MonitorTest, AFileThatCannotBeLookedAtKeepsItsWaitingHand) {
    auto m = make_monitor();
    const auto path = watched.path() / "hh.txt";
    time.advance(seconds(2));
    write_file(path, split_pot("7000") + split_pot_first_write("7001"));
    set_mtime(path, time.at(seconds(0)));
    time.advance(seconds(3));
    EXPECT_TRUE(pass(*m));
    time.advance(seconds(10));
    write_file(path, split_pot("7000") + split_pot("7001"));  // changing: lost if taken for gone
    set_mtime(path, time.at(seconds(0)));
    EXPECT_TRUE(pass(*m));
    ASSERT_EQ(m->shared()->held.count(path.string()), 1u);

    // Listed (read) but not searchable (no execute) by others.
    ASSERT_EQ(::chmod(watched.path().c_str(), 0704), 0);
    time.advance(seconds(10));
    ::testing::internal::CaptureStderr();
    if (::geteuid() == 0) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0) ::_exit(4);  // still searchable: proves nothing
            HandHistoryMonitor::run_pass(*m->shared());
            const auto& s = *m->shared();
            ::_exit(s.held.count(path.string()) == 1 && s.told_lost.empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) {
            ::chmod(watched.path().c_str(), 0700);
            ::testing::internal::GetCapturedStderr();
            GTEST_SKIP() << "no unprivileged user to look at the folder as (" << WEXITSTATUS(status) << ")";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the waiting hand was dropped";
    } else {
        EXPECT_TRUE(pass(*m));
        EXPECT_EQ(m->shared()->held.count(path.string()), 1u);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("not stored"), std::string::npos);
    ASSERT_EQ(::chmod(watched.path().c_str(), 0700), 0);
    settle(*m);
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
}


// What a user or another program puts in a watched folder beside the
// client's files: each leaves the pass running, the other files' hands
// stored, and standard error one inert line at most.
enum class World {
    SparseTerabyteFile,
    NamesNotUtf8,
    FolderGoneWhileAHandWaits,
    ReadCutInTheFirstLine,
    ReadCutAfterTheHeadersCr,
    HeaderWithAnEscape,
    TimeOf2300,
    PassThatThrows,
};

struct WorldCase {
    const char* name;
    World world;
    Across across = Across::SameMonitor;
};

class WatchedFolderFates : public MonitorTest, public ::testing::WithParamInterface<WorldCase> {
protected:
    // Times the store's file was written since the last call: each save
    // renames a new file over it.
    int store_writes() {
        struct stat st {};
        const auto file = app_data.path() / std::string(kMonitorStore);
        const std::uint64_t inode = ::stat(file.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
        const int writes = inode != last_store_inode ? 1 : 0;
        last_store_inode = inode;
        return writes;
    }
    std::string captured_passes(StoredMonitor& run, int passes) {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < passes; ++i) {
            time.advance(kMonitorPause);
            EXPECT_TRUE(HandHistoryMonitor::run_pass_guarded(*run.m->shared()));
        }
        return ::testing::internal::GetCapturedStderr();
    }
    std::uint64_t last_store_inode = 0;
};

std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST_P(WatchedFolderFates, ThePassGoesOnAndEveryHandOfTheOtherFilesIsStored) {
    const WorldCase c = GetParam();
    StoredMonitor run;
    restart(run);
    const auto hh = watched.path() / "hh.txt";
    switch (c.world) {
        case World::SparseTerabyteFile: {
            // A disk image dropped in the folder: a terabyte that takes no disk.
            const auto big = watched.path() / "disk.img";
            {
                std::ofstream(big, std::ios::binary) << "";
            }
            std::filesystem::resize_file(big, std::uintmax_t(1) << 40);
            set_mtime(big, time.at(seconds(1)));
            write_file(hh, split_pot("7000") + split_pot("7001"));
            set_mtime(hh, time.at(seconds(1)));
            const std::string err = captured_passes(run, 4);
            EXPECT_EQ(err, "Error reading hand histories: " + big.string() + ": the file is larger than 64 MB\n");
            EXPECT_EQ(stored_games(), 2);
            EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
            EXPECT_EQ(run.m->shared()->unread, std::set<std::string>{big.string()});  // tried again, said once
            std::filesystem::remove(big);
            break;
        }
        case World::NamesNotUtf8: {
            // Two Latin-1 names that differ only in their one byte beyond
            // ASCII, each with its last hand waiting.
            const std::string e_acute = (watched.path() / "caf\xE9.txt").string();
            const std::string e_grave = (watched.path() / "caf\xE8.txt").string();
            write_file(e_acute, split_pot("7000") + split_pot("7001"));
            write_file(e_grave, split_pot("7100") + split_pot("7101"));
            set_mtime(e_acute, time.at(seconds(1)));
            set_mtime(e_grave, time.at(seconds(1)));
            std::string err = captured_passes(run, 1);
            EXPECT_EQ(stored_games(), 2);
            const auto by_bytes = run.store->get(kHeldBackBytesKey);
            ASSERT_TRUE(by_bytes && by_bytes->is_array() && by_bytes->size() == 2) << err;
            EXPECT_EQ((*by_bytes)[0]["path"], watched.path().string() + "/caf\\xe8.txt");
            EXPECT_EQ((*by_bytes)[0]["hand"]["game"], "7101");
            EXPECT_EQ((*by_bytes)[1]["hand"]["game"], "7001");
            EXPECT_EQ(run.store->get(kHeldBackKey), nlohmann::json::array());
            if (c.across == Across::StopAndStart) {
                run.m->stop();
                run.m = make_monitor({}, run.store);
            } else if (c.across == Across::Restart) {
                restart(run);
            }
            // Read back to the same bytes, each with its kept hand.
            const auto& held = run.m->shared()->held;
            ASSERT_EQ(held.count(e_acute), 1u);
            ASSERT_EQ(held.count(e_grave), 1u);
            EXPECT_TRUE(held.at(e_acute).known && held.at(e_acute).hand && held.at(e_acute).hand->game == "7001");
            EXPECT_TRUE(held.at(e_grave).known && held.at(e_grave).hand && held.at(e_grave).hand->game == "7101");
            // Archived by another tracker: stored from what was kept.
            TempDir archive{"monitor-archive"};
            std::filesystem::rename(e_acute, archive.path() / "cafe.txt");
            err += captured_passes(run, 3);
            EXPECT_EQ(err, "");
            EXPECT_EQ(stored_games(), 4);
            for (const char* game : {"7001", "7101"}) {
                EXPECT_EQ(scalar(std::string("SELECT hero_profit FROM game_history WHERE id = '") + game + "'"), "0");
            }
            EXPECT_FALSE(run.store->get(kHeldBackBytesKey).has_value());
            break;
        }
        case World::FolderGoneWhileAHandWaits: {
            const auto drive = watched.path() / "drive";
            std::filesystem::create_directories(drive);
            run.m = make_monitor({drive.string()}, run.store);
            write_file(drive / "hh.txt", split_pot("7000") + split_pot("7001"));
            set_mtime(drive / "hh.txt", time.at(seconds(1)));
            EXPECT_EQ(captured_passes(run, 1), "");
            ASSERT_EQ(run.store->get(kHeldBackHandsKey)->size(), 1u);
            store_writes();
            TempDir away{"monitor-unplugged"};
            std::filesystem::rename(drive, away.path() / "drive");
            int writes = 0;
            ::testing::internal::CaptureStderr();
            for (int i = 0; i < 10; ++i) {
                time.advance(kMonitorPause);
                EXPECT_TRUE(pass(*run.m));
                writes += store_writes();
            }
            ::testing::internal::GetCapturedStderr();
            EXPECT_LE(writes, 2);
            EXPECT_EQ((*run.store->get(kHeldBackHandsKey))[drive.string() + "/hh.txt"]["quietMs"], 20000);
            std::filesystem::rename(away.path() / "drive", drive);
            captured_passes(run, 1);
            EXPECT_EQ(stored_games(), 2);
            EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
            break;
        }
        case World::ReadCutInTheFirstLine:
        case World::ReadCutAfterTheHeadersCr: {
            // The read ends inside the next hand's first line, as the client
            // writes it: "#Game No : 71" of "#Game No : 7101", or a CRLF
            // header's CR without its LF.
            const bool cr = c.world == World::ReadCutAfterTheHeadersCr;
            auto text_of = [&](const std::string& t) { return cr ? crlf(t) : t; };
            const std::string next = text_of(split_pot("7101"));
            const size_t cut = cr ? next.find('\n') : std::string("#Game No : 71").size();
            write_file(hh, text_of(split_pot("7100")));
            set_mtime(hh, time.at(seconds(1)));
            bool written = false;
            run.m->shared()->between_look_and_read = [&](const std::string& path) {
                if (written || path != hh.string()) return;
                written = true;
                append(hh, next.substr(0, cut));  // the write the read lands in
            };
            ::testing::internal::CaptureStderr();
            time.advance(seconds(5));
            EXPECT_TRUE(pass(*run.m));
            ASSERT_TRUE(written);
            EXPECT_EQ(run.m->shared()->held.at(hh.string()).hand->game, "7100");
            append(hh, next.substr(cut));
            set_mtime(hh, time.at(seconds(1)));
            for (int i = 1; i <= 3; ++i) {
                time.advance(kMonitorPause);
                EXPECT_TRUE(pass(*run.m));
                EXPECT_EQ(stored_games(), i < 3 ? 1 : 2) << "pass " << i;
            }
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7101'"), "0");
            break;
        }
        case World::HeaderWithAnEscape: {
            // A hand whose header clears the screen and turns it red, cut
            // while it was written: the line that says so shows it inert.
            const std::string game = "70\x1b[2J\r\x1b[31m01";
            const std::string first = split_pot("7000");
            const std::string second_go = split_pot_first_write(game);
            write_file(hh, first + second_go.substr(0, second_go.find("** Summary **")));
            set_mtime(hh, time.at(seconds(1)));
            captured_passes(run, 1);
            write_file(hh, first + second_go);
            set_mtime(hh, time.at(seconds(1)));
            captured_passes(run, 1);
            std::filesystem::resize_file(hh, first.size());
            set_mtime(hh, time.at(seconds(1)));
            const std::string err = captured_passes(run, 3);  // the cut file's own last hand too
            EXPECT_EQ(err, "Hand of game 70\\x1b[2J\\r\\x1b[31m01 not stored: its file " + hh.string() +
                               " was moved or cut while it was written\n");
            for (const char raw : {'\x1b', '\r'}) EXPECT_EQ(err.find(raw), std::string::npos);
            EXPECT_EQ(stored_games(), 1);
            break;
        }
        case World::TimeOf2300: {
            // Some file systems keep no time after 2038: the stat value too.
            const std::int64_t in_2300 = 10413792000;  // 2300-01-01, in seconds
            struct stat st {};
            st.st_mtim = {in_2300, 5};
            EXPECT_EQ(file_stamp(st).mtime_ns, std::numeric_limits<std::int64_t>::max());
            st.st_mtim = {-in_2300, 5};
            EXPECT_EQ(file_stamp(st).mtime_ns, std::numeric_limits<std::int64_t>::min());
            write_file(hh, split_pot("7000") + split_pot("7001"));
            const timespec times[2] = {{in_2300, 0}, {in_2300, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, hh.c_str(), times, 0), 0);
            EXPECT_EQ(captured_passes(run, 1), "");
            EXPECT_EQ(stored_games(), 1);
            EXPECT_EQ((*run.store->get(kHeldBackHandsKey))[hh.string()]["mtimeNs"],
                      std::numeric_limits<std::int64_t>::max());
            restart(run);
            ASSERT_EQ(run.m->shared()->held.count(hh.string()), 1u);
            EXPECT_TRUE(run.m->shared()->held.at(hh.string()).known) << "read back as a path alone";
            EXPECT_EQ(captured_passes(run, 3), "");
            EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
            break;
        }
        case World::PassThatThrows: {
            write_file(hh, split_pot("7000") + split_pot("7001"));
            set_mtime(hh, time.at(seconds(1)));
            int throws = 3;
            run.m->shared()->open_connection = [&]() -> Result<sql::Connection> {
                if (throws-- > 0) throw std::bad_alloc();
                return establish_connection(app_data.path());
            };
            EXPECT_EQ(captured_passes(run, 6), "Error monitoring hand histories: not enough memory\n");
            EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '7001'"), "0");
            EXPECT_EQ(stored_games(), 2);
            break;
        }
    }
    EXPECT_EQ(run.store->get(kHeldBackKey), nlohmann::json::array());
}

INSTANTIATE_TEST_SUITE_P(World, WatchedFolderFates,
                         ::testing::Values(WorldCase{"SparseTerabyteFile", World::SparseTerabyteFile},
                                           WorldCase{"NamesNotUtf8", World::NamesNotUtf8},
                                           WorldCase{"NamesNotUtf8AcrossStopAndStart", World::NamesNotUtf8,
                                                     Across::StopAndStart},
                                           WorldCase{"NamesNotUtf8AcrossRestart", World::NamesNotUtf8,
                                                     Across::Restart},
                                           WorldCase{"FolderGoneWhileAHandWaits", World::FolderGoneWhileAHandWaits},
                                           WorldCase{"ReadCutInTheFirstLine", World::ReadCutInTheFirstLine},
                                           WorldCase{"ReadCutAfterTheHeadersCr", World::ReadCutAfterTheHeadersCr},
                                           WorldCase{"HeaderWithAnEscape", World::HeaderWithAnEscape},
                                           WorldCase{"TimeOf2300", World::TimeOf2300},
                                           WorldCase{"PassThatThrows", World::PassThatThrows}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vm
