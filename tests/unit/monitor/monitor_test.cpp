#include "support/test_db.h"

#include "hand_reader/monitor/hand_history_monitor.h"
#include "hands/hand_generator.h"
#include "hands/unreadable_file.h"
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
    std::unique_ptr<HandHistoryMonitor> make_monitor(std::vector<std::string> folders = {}) {
        if (folders.empty()) folders = {watched.path().string()};
        auto opener = [this]() {
            ++opens;
            if (fail_opens) return Result<sql::Connection>::failure("Error connecting to nowhere");
            return establish_connection(app_data.path());
        };
        auto m = std::make_unique<HandHistoryMonitor>(opener, folders, time.clock());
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

TEST_F(MonitorTest, ChangedFileIsStoredOnceAndAppendedHandsOnTheNextPass) {
    auto m = make_monitor();
    auto file = hand_file("live.txt", 3, 3, time.at(seconds(2)));
    time.advance(seconds(5));
    const auto first_start = time.at(seconds(0));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(stored_games(), 3);
    EXPECT_EQ(m->last_scan(), first_start - seconds(1));

    time.advance(seconds(10));
    EXPECT_TRUE(pass(*m));  // unchanged: not read again
    EXPECT_EQ(opens.load(), 1);

    // The client appends two hands, in the same second as the next pass.
    time.advance(seconds(10));
    write_file(file, test::generate_hand_history(5, 3, {.tournament_percent = 0}));
    set_mtime(file, time.at(seconds(0)));
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(stored_games(), 5);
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
    EXPECT_EQ(stored_games(), 3);

    // Not changed since, yet tried again on every pass until it reads.
    time.advance(seconds(10));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass(*m));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("bad.txt"), std::string::npos);

    std::filesystem::remove(bad);
    write_file(bad, test::generate_hand_history(2, 6, {.tournament_percent = 0}));
    set_mtime(bad, time.at(-seconds(60)));  // an old time does not hide it
    time.advance(seconds(10));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass(*m));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(stored_games(), 5);
}

TEST_F(MonitorTest, FailedScanOrSaveKeepsTheLastScan) {
    auto missing = (watched.path() / "missing").string();
    auto m = make_monitor({watched.path().string(), missing});
    hand_file("a.txt", 2, 7, time.at(seconds(1)));
    const auto start = m->last_scan();
    time.advance(seconds(5));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass(*m));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error reading hand histories: ", 0), 0u) << err;
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    EXPECT_EQ(m->last_scan(), start);
    EXPECT_EQ(stored_games(), 0);

    auto n = make_monitor();
    n->shared()->last_scan = start;
    fail_opens = true;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(pass(*n));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error saving hand histories: Error connecting to nowhere\n");
    EXPECT_EQ(n->last_scan(), start);
    fail_opens = false;
    time.advance(seconds(10));
    EXPECT_TRUE(pass(*n));  // the same file again, now stored
    EXPECT_EQ(stored_games(), 2);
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
