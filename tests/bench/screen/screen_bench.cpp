// Capture, preprocessing and OCR of one table, on a private Xvfb with the
// fake table. Each repetition is one call, so median and p95 are per call:
//   screen_bench --benchmark_report_aggregates_only=true

#include "fake_table/fake_table_process.h"
#include "ocr/ocr_engine.h"
#include "ocr/preprocess.h"
#include "screen_reader/capture_engine.h"
#include "xvfb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

std::shared_ptr<vm::CaptureEngine> g_capture;
std::unique_ptr<vm::TesseractOcrEngine> g_ocr;
vm::CapturedFrame g_frame;

// A name box and an amount box as the layout places them on a 1000 x 700 table.
constexpr uint32_t kNameX = 44, kNameY = 64, kBoxW = 170, kBoxH = 39;
constexpr uint32_t kAmountX = 394, kAmountY = 64;

double p95(const std::vector<double>& v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, size_t(0.95 * double(s.size())))];
}

template <class F>
void timed(benchmark::State& state, F&& f) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        f();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_CaptureFrame_1000x700(benchmark::State& state) {
    timed(state, [] {
        auto f = vm::capture_frame(*g_capture);
        if (!f) std::abort();
        benchmark::DoNotOptimize(f->rgba.data());
    });
}

void BM_Preprocess_NameBox(benchmark::State& state) {
    timed(state, [] {
        auto g = vm::preprocess_for_ocr(vm::crop_region(g_frame, kNameX, kNameY, kBoxW, kBoxH), 1, vm::kNameScale);
        benchmark::DoNotOptimize(g.pixels.data());
    });
}

void BM_Preprocess_WholeTable(benchmark::State& state) {
    timed(state, [] {
        auto g = vm::preprocess_for_ocr(g_frame);
        benchmark::DoNotOptimize(g.pixels.data());
    });
}

void BM_Ocr_NameBox(benchmark::State& state) {
    timed(state, [] {
        // The box holds the name alone: one line.
        auto t = g_ocr->recognize_text_in_region(g_frame, kNameX, kNameY, kBoxW, kBoxH, 1);
        if (!t || t->empty()) std::abort();
    });
}

void BM_Ocr_AmountBox(benchmark::State& state) {
    const vm::CapturedFrame crop = vm::crop_region(g_frame, kAmountX, kAmountY, kBoxW, kBoxH);
    timed(state, [&] {
        auto t = g_ocr->recognize_amount(crop);
        if (!t || t->empty()) std::abort();
    });
}

void BM_Ocr_BlankAmountBox(benchmark::State& state) {
    const vm::CapturedFrame crop = vm::crop_region(g_frame, 700, 64, kBoxW, kBoxH);
    timed(state, [&] {
        auto t = g_ocr->recognize_amount(crop);
        if (!t || !t->empty()) std::abort();
    });
}

#define PER_CALL(name, reps) \
    BENCHMARK(name)->UseManualTime()->Iterations(1)->Repetitions(reps)->ComputeStatistics("p95", p95)->Unit(benchmark::kMillisecond)

PER_CALL(BM_CaptureFrame_1000x700, 300);
PER_CALL(BM_Preprocess_NameBox, 300);
PER_CALL(BM_Preprocess_WholeTable, 100);
PER_CALL(BM_Ocr_NameBox, 200);
PER_CALL(BM_Ocr_AmountBox, 200);
PER_CALL(BM_Ocr_BlankAmountBox, 300);

}  // namespace

int main(int argc, char** argv) {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    vm::test::Xvfb display;
    setenv("DISPLAY", display.display().c_str(), 1);
    vm::test::FakeTableProcess table({.title = "NL Hold'em Table"});
    table.command("text 0.05 0.10 22 BobSmith77");
    table.command("text 0.40 0.10 22 $12.50");
    table.command("text 0.45 0.45 28 Pot: $45.00");
    auto capture = vm::create_capture_engine(table.window_id(), table.pid());
    auto ocr = vm::init_ocr_engine(VM_TESSDATA_DIR);
    if (!capture || !ocr) {
        std::fprintf(stderr, "setup failed: %s%s\n", capture ? "" : capture.error().c_str(),
                     ocr ? "" : ocr.error().c_str());
        return 1;
    }
    g_capture = *capture;
    g_ocr = std::move(*ocr);
    for (int i = 0; i < 400; ++i) {
        auto f = vm::capture_frame(*g_capture);
        if (f) {
            g_frame = std::move(*f);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (g_frame.rgba.empty()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_ocr.reset();
    g_capture.reset();
    return 0;
}
