#pragma once

// A dispatcher over a fake shell with a migrated database, a loopback key
// set, tokens signed by the test, and hand-history monitors on a clock of
// the test's own, whose passes run only when the test lets them.

#include "commands/dispatcher.h"

#include "app/fake_app_handle.h"

#include "core/app_config.h"
#include "auth/jwks_cache.h"
#include "auth/session_token.h"
#include "data/connection.h"
#include "data/migrations.h"
#include "import/hand_history_monitor.h"
#include "unit/auth/kit/key_set_server.h"
#include "unit/auth/kit/token_minter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::test {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

struct Reply {
    bool replied = false;
    bool ok = false;
    Json value;
    std::string error;

    // The error text, or a marker that cannot be mistaken for one.
    std::string error_or_success() const { return !replied ? "(no reply)" : ok ? "(success)" : error; }
};

inline Reply call(CommandDispatcher& d, const std::string& name, Json args) {
    auto p = std::make_shared<std::promise<Reply>>();
    auto f = p->get_future();
    d.dispatch(CommandCall{name, std::move(args), "main"}, [p](Result<Json> r) {
        Reply out;
        out.replied = true;
        out.ok = r.ok();
        if (r.ok()) {
            out.value = std::move(r).value();
        } else {
            out.error = r.error();
        }
        p->set_value(std::move(out));
    });
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << name << ": no reply";
        return {};
    }
    return f.get();
}

inline const testkit::TokenMinter& minter() {
    static const testkit::TokenMinter m;
    return m;
}

// A token of the test's key "k1", valid for an hour, with these permissions.
inline std::string token_with(std::vector<std::string> permissions, std::int64_t exp_offset = 3600) {
    const auto exp = static_cast<std::uint64_t>(static_cast<std::int64_t>(system_now_seconds()) + exp_offset);
    return minter().rs256({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "k1"}},
                          {{"sub", "user_1"}, {"exp", exp}, {"public_metadata", {{"permissions", permissions}}}});
}

// Time as the monitors see it, moved only by the test and by their sleeps.
struct FakeTime {
    std::mutex m;
    // Half a second past a whole one: a file of the same second is not newer.
    Clock::time_point now = Clock::time_point(std::chrono::sys_days(std::chrono::year(2025) / 10 / 20) +
                                              std::chrono::hours(12) + std::chrono::milliseconds(500));
    Clock::time_point get() {
        std::lock_guard lock(m);
        return now;
    }
    void advance(Clock::duration d) {
        std::lock_guard lock(m);
        now += d;
    }
};

// One monitor's sleeps: each waits until the test grants a pass (or opens
// the gate for good at the end), so the test knows when a pass is over.
struct PassGate {
    std::mutex m;
    std::condition_variable cv;
    int sleeps = 0;   // sleeps begun: passes finished
    int granted = 0;  // passes allowed and not taken yet
    bool open = false;

    void sleep() {
        std::unique_lock lock(m);
        ++sleeps;
        cv.notify_all();
        cv.wait(lock, [&] { return open || granted > 0; });
        if (!open) --granted;
    }
    void grant() {
        std::lock_guard lock(m);
        ++granted;
        cv.notify_all();
    }
    void open_for_good() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    // Waits (at most a few seconds) until `n` passes have finished.
    bool wait_for_sleeps(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return sleeps >= n; });
    }
    int sleeps_now() {
        std::lock_guard lock(m);
        return sleeps;
    }
};

// Whether the monitor's thread still holds its state.
inline bool thread_alive(const HandHistoryMonitor& m) { return m.shared().use_count() > 2; }

inline bool wait_thread_ended(const HandHistoryMonitor& m) {
    for (int i = 0; i < 500 && thread_alive(m); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !thread_alive(m);
}

inline void set_mtime(const std::filesystem::path& path, Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline std::string golden_hands(const std::string& name) {
    std::ifstream in(std::string(VM_SOURCE_DIR) + "/tests/data/hands/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProtectedCommands : public ::testing::Test {
protected:
    struct Built {
        std::shared_ptr<HandHistoryMonitor> monitor;
        std::shared_ptr<PassGate> gate;
        std::optional<Clock::time_point> resume_from;
    };

    void SetUp() override {
        reset_app_config_for_tests();
        JWKS_CACHE.clear();
        app.register_state();
        auto conn = establish_connection(app.data_dir());
        ASSERT_TRUE(conn) << conn.error();
        auto migrated = run_migrations(*conn);
        ASSERT_TRUE(migrated) << migrated.error();
        server.set_reply(200, nlohmann::json{{"keys", nlohmann::json::array({minter().jwk("k1")})}}.dump());
    }

    void TearDown() override {
        // Every monitor stopped and its thread out of its sleep, so none
        // outlives the fake shell it saves through.
        std::vector<Built> all;
        {
            std::lock_guard lock(built_mutex);
            all = built;
        }
        for (Built& b : all) {
            b.monitor->stop();
            b.gate->open_for_good();
        }
        for (Built& b : all) EXPECT_TRUE(wait_thread_ended(*b.monitor)) << "a monitor thread did not end";
        reset_app_config_for_tests();
        JWKS_CACHE.clear();
    }

    void load_config() { ASSERT_TRUE(fill_app_config({"pk_test_x", server.url(), "db.db"})); }

    CommandServices services() {
        CommandServices s;
        s.make_history_monitor = [this](AppHandle& a, std::vector<std::string> folders,
                                        std::optional<Clock::time_point> resume_from) {
            auto gate = std::make_shared<PassGate>();
            MonitorClock clock{[t = time] { return t->get(); },
                               [t = time, gate](std::chrono::milliseconds d) {
                                   gate->sleep();
                                   t->advance(d);
                               },
                               {}};
            auto m = std::make_shared<HandHistoryMonitor>(connection_opener(a), std::move(folders), clock, resume_from);
            std::lock_guard lock(built_mutex);
            built.push_back({m, gate, resume_from});
            return m;
        };
        return s;
    }

    Built built_at(size_t i) {
        std::lock_guard lock(built_mutex);
        return built.at(i);
    }
    size_t built_count() {
        std::lock_guard lock(built_mutex);
        return built.size();
    }

    // The folders as the pages save them.
    void save_folders(const nlohmann::json& value) {
        auto store = app.stores().open("localStorage.json");
        ASSERT_TRUE(store) << store.error();
        (*store)->set("handHistoryFolderPaths", value);
        auto saved = (*store)->save();
        ASSERT_TRUE(saved) << saved.error();
    }

    std::shared_ptr<HandHistoryMonitor> slot() {
        AppState& s = *app.state();
        std::lock_guard lock(s.history_monitor_mutex);
        return s.history_monitor;
    }

    testkit::KeySetServer server;
    std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
    std::mutex built_mutex;
    std::vector<Built> built;
    FakeAppHandle app;
    CommandDispatcher dispatcher{app, services()};
};

}  // namespace vm::test
