// The program's footprint with fake tables of 1000 x 700 whose text does not
// change: the proportional set size of the program and every process below
// it (/proc/<pid>/smaps_rollup), the number of those processes, and the CPU
// above the zero-table baseline split into the program and its web engine;
// then rounds of six tables opened and closed, each ending with the memory
// and threads once no table is open. Durations come from the environment:
//   BENCH_FOOTPRINT_SETTLE_S  30   after the tables are listed, before measuring
//   BENCH_FOOTPRINT_CPU_S     30   CPU measurement per count
//   BENCH_FOOTPRINT_CYCLES    3    open/close rounds of six (0: none)
//   BENCH_FOOTPRINT_HOLD_S    10   how long a round keeps its tables open
//   BENCH_FOOTPRINT_ENGINE_FLAGS   more switches for the web engine (another
//                                  process model, say), after --disable-gpu
#include "hud_support.h"
#include "process_tree.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

using namespace bench;

// The program's own set size by kind: its heap and stacks, mapped files,
// and shared memory (the engine's frames it shares with the renderer).
std::string program_pss_kinds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string out;
    for (std::string line; std::getline(in, line);)
        for (const char* kind : {"Pss_Anon:", "Pss_File:", "Pss_Shmem:"})
            if (line.rfind(kind, 0) == 0) {
                std::string name(kind + 4);
                name.pop_back();
                for (char& c : name) c = char(std::tolower(c));
                out += " program_" + name + "_mb=" + std::to_string(int(std::atof(line.c_str() + std::strlen(kind)) / 1024.0 + 0.5));
            }
    return out;
}

double tree_pss_mb(int root) {
    double sum = 0;
    for (int pid : process_tree(root)) sum += pss_mb(pid);
    return sum;
}

// Per cent of a core of the program and of the engine over the period.
std::pair<double, double> cpu_over(CpuMeter& cpu, double seconds) {
    const auto a = cpu.seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto b = cpu.seconds();
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    return {(b.program - a.program) / took * 100, (b.engine - a.engine) / took * 100};
}

std::vector<SeatDrawing> seats_of(int table) {
    static const char* names[] = {"Alice", "BobSmith", "Carmen", "Dmitri", "Evelyn", "Farouk"};
    std::vector<SeatDrawing> s;
    for (int i = 0; i < 6; ++i) s.push_back({names[(i + table) % 6], "100.00", ""});
    s[1].bet = "$1";
    s[2].bet = "$5";
    return s;
}

std::size_t monitored(HudRun& run) { return run.invoke("get_monitored_windows").value("value", json::array()).size(); }

// Opens tables until there are `count`, each drawn once; waits until the
// monitor lists them all.
bool open_tables(HudRun& run, std::vector<std::unique_ptr<FakeTable>>& tables, std::size_t count) {
    while (tables.size() < count) {
        const int i = int(tables.size());
        tables.push_back(run.open_table({.title = "NLH 0.05/0.10 Still " + std::to_string(i),
                                         .x = (i % 3) * 1000, .y = (i / 3) * 700}));
        tables.back()->commands(draw_table("$" + std::to_string(10 + i), seats_of(i)));
    }
    return e2e::eventually([&] { return monitored(run) == count; }, 60s);
}

bool close_tables(HudRun& run, std::vector<std::unique_ptr<FakeTable>>& tables) {
    tables.clear();
    return e2e::eventually([&] { return monitored(run) == 0; }, 30s);
}

void footprint(benchmark::State& state) {
    const double settle = env_seconds("BENCH_FOOTPRINT_SETTLE_S", 30);
    const double cpu_s = env_seconds("BENCH_FOOTPRINT_CPU_S", 30);
    const int cycles = int(env_seconds("BENCH_FOOTPRINT_CYCLES", 3));
    const double hold = env_seconds("BENCH_FOOTPRINT_HOLD_S", 10);
    for (auto _ : state) {
        e2e::Env env;
        if (const char* flags = std::getenv("BENCH_FOOTPRINT_ENGINE_FLAGS"); flags && *flags)
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = std::string("--disable-gpu ") + flags;
        HudRun run({.compositor = true, .screen = "3000x1400x24", .env = env, .hud_config = nullptr});
        if (run.start_monitoring() != json{{"ok", true}, {"value", nullptr}}) {
            state.SkipWithError("the window monitor cannot be started in this build");
            return;
        }
        const int pid = run.pid();
        CpuMeter cpu(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        const auto [base_program, base_engine] = cpu_over(cpu, cpu_s);
        const double pss0 = tree_pss_mb(pid);
        const std::size_t threads0 = thread_count(pid);

        std::vector<std::unique_ptr<FakeTable>> tables;
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(6)}) {
            if (n > 0) {
                if (!open_tables(run, tables, n)) {
                    state.SkipWithError("the tables were not all listed");
                    return;
                }
                std::this_thread::sleep_for(std::chrono::duration<double>(settle));
            }
            const auto [program, engine] = n == 0 ? std::pair{base_program, base_engine} : cpu_over(cpu, cpu_s);
            const double pss = n == 0 ? pss0 : tree_pss_mb(pid);
            const std::size_t processes = process_tree(pid).size();
            const double above_program = program - base_program, above_engine = engine - base_engine;
            std::cout << "tables=" << n << " pss_mb=" << int(pss + 0.5) << " processes=" << processes
                      << " program_pss_mb=" << int(pss_mb(pid) + 0.5) << program_pss_kinds(pid)
                      << " threads=" << thread_count(pid) << " cpu_program_pct=" << program
                      << " cpu_engine_pct=" << engine;
            if (n > 0)
                std::cout << " above_baseline_program_pct=" << above_program
                          << " above_baseline_engine_pct=" << above_engine
                          << " cpu_pct_per_table=" << (above_program + above_engine) / double(n)
                          << " pss_mb_per_table=" << (pss - pss0) / double(n);
            std::cout << std::endl;
            const std::string k = "t" + std::to_string(n) + "_";
            state.counters[k + "pss_mb"] = pss;
            state.counters[k + "processes"] = double(processes);
            if (n > 0) state.counters[k + "cpu_pct_per_table"] = (above_program + above_engine) / double(n);
        }
        if (!close_tables(run, tables)) {
            state.SkipWithError("the tables were not all dropped");
            return;
        }
        double first_end = 0;
        for (int c = 1; c <= cycles; ++c) {
            if (!open_tables(run, tables, 6)) {
                state.SkipWithError("a round's tables were not all listed");
                return;
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(hold));
            const double open_pss = tree_pss_mb(pid);
            const std::size_t open_processes = process_tree(pid).size();
            if (!close_tables(run, tables)) {
                state.SkipWithError("a round's tables were not all dropped");
                return;
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(hold));
            const double end = tree_pss_mb(pid);
            if (c == 1) first_end = end;
            std::cout << "cycle=" << c << " open_pss_mb=" << int(open_pss + 0.5) << " open_processes=" << open_processes
                      << " end_pss_mb=" << int(end + 0.5) << " end_program_pss_mb=" << int(pss_mb(pid) + 0.5) << program_pss_kinds(pid) << " end_minus_cycle1_mb=" << int(end - first_end)
                      << " end_minus_start_mb=" << int(end - pss0) << " processes=" << process_tree(pid).size()
                      << " threads=" << thread_count(pid) << " threads_at_start=" << threads0 << std::endl;
            state.counters["cycle" + std::to_string(c) + "_end_pss_mb"] = end;
        }
        std::cout << "load=" << load_average() << std::endl;
    }
}

void BM_Footprint(benchmark::State& state) {
    try {
        footprint(state);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace
}  // namespace hud

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_Footprint", hud::BM_Footprint)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
