// Import of a million generated hands into a fresh database, then the
// HUD's statistics lookup on that database. Run by hand:
//   bench_data [--benchmark_filter=...]   (VM_BENCH_HANDS overrides the count;
//   VM_BENCH_KEEP=<folder> imports into <folder>/app and keeps it, for
//   measuring the program's start-up on a large database)

#include "data/connection.h"
#include "data/migrations.h"
#include "data/stats.h"
#include "data/summary.h"
#include "hands/hand_generator.h"
#include "import/import.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace vm {
namespace {

namespace fs = std::filesystem;

// Notes when the last file was read, so the figures split reading from saving.
class NullSink : public EventSink {
public:
    void emit(std::string_view name, const nlohmann::ordered_json&) override {
        if (name == "import-progress") last_progress = std::chrono::steady_clock::now();
    }
    std::chrono::steady_clock::time_point last_progress;
};

size_t bench_hands() {
    const char* env = std::getenv("VM_BENCH_HANDS");
    return env ? size_t(std::strtoull(env, nullptr, 10)) : 1000000;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

struct Fixture {
    fs::path root;
    fs::path hands_dir;
    fs::path app_data;
    size_t hands = 0;
    bool imported = false;
    bool keep = false;
    std::string hero;

    Fixture() {
        std::random_device rd;
        const char* keep_env = std::getenv("VM_BENCH_KEEP");
        keep = keep_env && *keep_env;
        root = keep ? fs::path(keep_env) : fs::temp_directory_path() / ("vm-bench-" + std::to_string(rd()));
        hands_dir = root / "hands";
        app_data = root / "app";
        fs::create_directories(hands_dir);
        fs::create_directories(app_data);
        hands = bench_hands();
        // files of 10,000 hands, as a long session writes them
        const size_t per_file = 10000;
        for (size_t f = 0; f * per_file < hands; ++f) {
            size_t n = std::min(per_file, hands - f * per_file);
            std::ofstream(hands_dir / ("session" + std::to_string(f) + ".txt"))
                << test::generate_hand_history(n, 1000 + f, {.tournament_percent = 0});
        }
        hero = test::generated_hero_name(1000);
        auto c = establish_connection(app_data);
        run_migrations(*c);
    }
    ~Fixture() {
        if (keep) {
            fs::remove_all(hands_dir);
            return;
        }
        fs::remove_all(root);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ImportMillionHands(benchmark::State& state) {
    Fixture& f = fixture();
    double before = peak_rss_mb();
    for (auto _ : state) {
        NullSink sink;
        auto t0 = std::chrono::steady_clock::now();
        auto r = run_import({f.hands_dir.string()}, sink, connection_opener(f.app_data));
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r) state.SkipWithError(r.error().c_str());
        state.counters["wall_s"] = secs;
        state.counters["read_map_s"] = std::chrono::duration<double>(sink.last_progress - t0).count();
        f.imported = true;
    }
    state.counters["hands"] = double(f.hands);
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["rss_before_mb"] = before;
    std::error_code ec;
    state.counters["db_mb"] = double(fs::file_size(f.app_data / "db.db", ec)) / 1e6;
}
BENCHMARK(BM_ImportMillionHands)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ensure_imported() {
    Fixture& f = fixture();
    if (!f.imported) {
        NullSink sink;
        run_import({f.hands_dir.string()}, sink, connection_opener(f.app_data));
        f.imported = true;
    }
}

void stats_of(benchmark::State& state, const std::string& name) {
    Fixture& f = fixture();
    ensure_imported();
    auto conn = establish_connection(f.app_data);
    double actions = 0;
    for (auto _ : state) {
        PlayerStats s = player_stats(*conn, name);
        actions = s.preflop_actions;
        benchmark::DoNotOptimize(s);
    }
    state.counters["preflop_actions"] = actions;
}

// The user sits in every hand; "Zed" is one of the generator's regulars.
void BM_PlayerStatsHero(benchmark::State& state) { stats_of(state, fixture().hero); }
void BM_PlayerStatsRegular(benchmark::State& state) { stats_of(state, "Zed"); }
void BM_PlayerStatsUnknown(benchmark::State& state) { stats_of(state, "nobody-at-all"); }
BENCHMARK(BM_PlayerStatsHero)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerStatsRegular)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerStatsUnknown)->Unit(benchmark::kMillisecond);

// The Analytics chart over every stored game, in big blinds.
void BM_SummaryBigBlinds(benchmark::State& state) {
    Fixture& f = fixture();
    ensure_imported();
    auto conn = establish_connection(f.app_data);
    size_t points = 0;
    for (auto _ : state) {
        auto r = cumulative_profit_big_blinds(*conn, std::nullopt);
        if (!r) state.SkipWithError(r.error().c_str());
        else points = (*r)[0].data.size();
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_SummaryBigBlinds)->Unit(benchmark::kMillisecond);

// The database step of the program's start-up (connection, migrations and
// the checks around them) on the database a VM_BENCH_KEEP run left behind;
// skipped without one.
void BM_StartupDatabaseStep(benchmark::State& state) {
    const char* keep = std::getenv("VM_BENCH_KEEP");
    const fs::path app_data = keep && *keep ? fs::path(keep) / "app" : fs::path();
    std::error_code ec;
    if (app_data.empty() || !fs::exists(app_data / "db.db", ec)) {
        state.SkipWithError("no kept database: set VM_BENCH_KEEP to a folder of an earlier import run");
        return;
    }
    for (auto _ : state) {
        auto conn = establish_connection(app_data);
        if (!conn) {
            state.SkipWithError(conn.error().c_str());
            break;
        }
        auto r = run_migrations(*conn);  // what start-up waits for; the quick check runs beside it
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
    }
}
BENCHMARK(BM_StartupDatabaseStep)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
