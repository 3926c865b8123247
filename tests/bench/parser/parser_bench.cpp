// Parse and map one million generated hands, on one thread and on four, the
// way the import runs its file tasks: each thread takes the next file's text,
// checks it, cuts it into hands and maps them.

#include "hand_reader/hand_reader.h"
#include "hands/hand_generator.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

namespace {

constexpr size_t kFiles = 64;
constexpr size_t kHandsPerFile = 500;
constexpr size_t kTotalHands = 1'000'000;

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> f;
        for (size_t i = 0; i < kFiles; ++i) f.push_back(vm::test::generate_hand_history(kHandsPerFile, 1000 + i));
        return f;
    }();
    return files;
}

double peak_rss_mb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

void BM_ParseAndMap(benchmark::State& state) {
    const auto& files = corpus();
    const int threads = int(state.range(0));
    const size_t file_count = (kTotalHands + kHandsPerFile - 1) / kHandsPerFile;
    std::atomic<size_t> games{0}, reports{0};
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        auto work = [&] {
            size_t mine = 0, bad = 0;
            vm::ReportSink sink = [&](std::string_view) { ++bad; };
            for (size_t i; (i = next.fetch_add(1)) < file_count;) {
                auto hands = vm::read_hands_from_text(files[i % files.size()]);
                auto mapped = vm::map_games(std::move(*hands), sink);
                mine += mapped.size();
                benchmark::DoNotOptimize(mapped.data());
            }
            games += mine;
            reports += bad;
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work);
        for (auto& t : pool) t.join();
    }
    state.counters["hands_per_s"] =
        benchmark::Counter(double(file_count * kHandsPerFile) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["games"] = double(games.load()) / double(state.iterations());
    state.counters["reports"] = double(reports.load());
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

BENCHMARK(BM_ParseAndMap)->Arg(1)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
