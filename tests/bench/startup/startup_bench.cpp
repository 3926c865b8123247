// The program's start-up, from its launch until its main page's first
// command is answered, on the database that an import benchmark run kept:
//   VM_BENCH_KEEP=<folder> bench_startup
// (the folder of `VM_BENCH_KEEP=<folder> bench_data`; VM_BENCH_PROGRAM runs
// another build of the program instead of this one's).

#include "e2e_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace e2e {
namespace {

void BM_StartupOnKeptDatabase(benchmark::State& state) {
    const char* keep = std::getenv("VM_BENCH_KEEP");
    const fs::path app = keep && *keep ? fs::path(keep) / "app" : fs::path();
    std::error_code ec;
    if (app.empty() || !fs::exists(app / "db.db", ec)) {
        state.SkipWithError("no kept database: set VM_BENCH_KEEP to the folder of a bench_data run");
        return;
    }
    const char* other = std::getenv("VM_BENCH_PROGRAM");
    const std::string program = other && *other ? other : VM_PROGRAM;
    Xvfb x;
    for (auto _ : state) {
        Sandbox box;
        fs::create_directory_symlink(app, box.app_data());
        const auto t0 = std::chrono::steady_clock::now();
        ProgramRun run = start_program(box, x, program);
        Cdp main = e2e::page(run.devtools_port, "app://localhost/", &run);
        const json reply = invoke(main, "get_app_config");
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (reply["ok"] != true) state.SkipWithError("get_app_config failed");
        state.SetIterationTime(secs);
        run.child->stop();
    }
}
BENCHMARK(BM_StartupOnKeptDatabase)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace e2e

BENCHMARK_MAIN();
