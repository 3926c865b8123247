// The program's exit: from the main window's close request until the
// process has ended, while an import still reads (a command thread busy).
//   bench_exit            this build's program
//   VM_BENCH_PROGRAM=<program> bench_exit   another build's
#include "close_during_import.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace e2e {
namespace {

void BM_ExitWhileImporting(benchmark::State& state) {
    const char* other = std::getenv("VM_BENCH_PROGRAM");
    const std::string program = other && *other ? other : VM_PROGRAM;
    Xvfb x;
    TempFolder files;
    write_import_files(files.path());
    for (auto _ : state) {
        Sandbox box;
        ProgramRun run = start_program(box, x, program);
        const CloseDuringImport closed = close_during_import(x, run, files.path());
        if (!closed.failure.empty()) {
            state.SkipWithError(closed.failure.c_str());
            return;
        }
        if (!closed.exit || !closed.exit->exited || closed.exit->code != 0) {
            state.SkipWithError("the program did not end with status 0");
            return;
        }
        if (!closed.import_was_running) state.SkipWithError("the import ended before the close");
        state.SetIterationTime(std::chrono::duration<double>(closed.took).count());
    }
}
BENCHMARK(BM_ExitWhileImporting)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace e2e

BENCHMARK_MAIN();
