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

#include <atomic>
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
                        sleepers.push_back(std::this_thread::get_id());
                    }
                    if (on_sleep) on_sleep();
                }};
    }
    void advance(seconds s) {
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

}  // namespace
}  // namespace vm
