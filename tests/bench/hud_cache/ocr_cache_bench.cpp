// The per-box OCR cache's gain on a table whose picture does not change: the
// same recorder passes and worker name passes, with real Tesseract, once with
// the cache off and once on. Prints one line per kind of pass and setting:
//   pass=recorder cache=off mean_ms=... p95_ms=... ocr_calls_per_pass=...

#include "app/fake_app_handle.h"
#include "core/window_host.h"
#include "fake_table/fake_table_process.h"
#include "hud/table/action_recorder.h"
#include "hud/table/hud_table.h"
#include "hud/table_config/default_layout.h"
#include "hud/table_config/layout_state.h"
#include "ocr/ocr_engine.h"
#include "xvfb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

using namespace vm;

// Windows are not needed for reading: every request succeeds.
class NullHost : public WindowHost {
public:
    Result<void> create_window(const WindowSpec&) override { return Ok{}; }
    Result<void> set_position(std::string_view, double, double) override { return Ok{}; }
    Result<void> set_size(std::string_view, double, double) override { return Ok{}; }
    Result<void> set_click_through(std::string_view, bool) override { return Ok{}; }
    void destroy_window(std::string_view) override {}
    bool has_window(std::string_view) override { return false; }
};

class App : public test::FakeAppHandle {
public:
    WindowHost* windows() override { return &host; }
    NullHost host;
};

struct Figures {
    double mean = 0, p95 = 0, calls = 0;
};

template <class F>
Figures measure(int passes, F pass) {
    std::vector<double> ms;
    const OcrCacheCounts before = ocr_cache_counts();
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const OcrCacheCounts after = ocr_cache_counts();
    Figures f;
    for (double v : ms) f.mean += v / double(ms.size());
    std::sort(ms.begin(), ms.end());
    f.p95 = ms[std::min(ms.size() - 1, size_t(0.95 * double(ms.size())))];
    f.calls = double(after.misses - before.misses) / passes;
    return f;
}

std::string text_command(const Position& box, double dy, int size, const std::string& words) {
    std::ostringstream s;
    s << "text " << box.x_position + 0.005 << ' ' << box.y_position + dy << ' ' << size << ' ' << words;
    return s.str();
}

}  // namespace

// Tesseract reads OMP_THREAD_LIMIT when it loads: run with OMP_THREAD_LIMIT=1
// in the environment (ctest sets it), or its spinning threads are measured.
int main() {
    test::Xvfb display;
    setenv("DISPLAY", display.display().c_str(), 1);
    test::FakeTableProcess table({.title = "NLH 0.05/0.10 Fake"});
    const TableLayout layout = default_table_layout();
    const char* names[] = {"Hero", "Alice", "BobSmith77", "Carol", "Dave", "Eve"};
    for (uint32_t s = 0; s < 6; ++s) {
        const TablePosition& p = layout.seats.at(s);
        table.command(text_command(p.player_name_positions, 0.002, 15, names[s]));
        table.command(text_command(p.player_name_positions, 0.032, 15, "$" + std::to_string(10 + s) + ".00"));
    }
    table.command(text_command(layout.seats.at(1).player_bet_positions, 0.004, 14, "$0.05"));
    table.command(text_command(layout.seats.at(2).player_bet_positions, 0.004, 14, "$0.10"));
    table.command(text_command(layout.pot_position, 0.004, 16, "$0.15"));

    App app;
    AppState& state = app.register_state();
    PositionsConfig config = default_positions_config();
    config.tables["6-max-ring"] = layout;
    state.positions_config = std::make_shared<LayoutState>(config);
    auto ocr = init_ocr_engine(VM_TESSDATA_DIR);
    if (!ocr) {
        std::fprintf(stderr, "setup failed: %s\n", ocr.error().c_str());
        return 1;
    }
    state.ocr_engine = std::shared_ptr<OcrEngine>(std::move(*ocr));

    HudTable::Params p;
    p.app = &app;
    p.ocr_engine = state.ocr_engine;
    p.platform = default_hud_platform();
    p.window_id = table.window_id();
    p.process_id = table.pid();
    p.title = "NLH 0.05/0.10 Fake";
    p.start_threads = false;
    auto made = HudTable::create(p);
    if (!made) {
        std::fprintf(stderr, "setup failed: %s\n", made.error().c_str());
        return 1;
    }
    std::shared_ptr<HudTable> hud = *made;
    std::optional<CapturedFrame> frame;
    for (int i = 0; i < 400 && !frame; ++i) {
        if (auto f = capture_frame(*hud->capture())) frame = std::move(*f);
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!frame) return 1;

    constexpr int kPasses = 10;
    for (bool cache : {false, true}) {
        set_ocr_cache_enabled(cache);
        hud->recorder()->recording_pass();  // warm-up; fills the caches
        hud->process_frame(nullptr, *frame);
        const Figures rec = measure(kPasses, [&] { hud->recorder()->recording_pass(); });
        const Figures names_pass = measure(kPasses, [&] { hud->process_frame(nullptr, *frame); });
        for (auto [kind, f] : {std::pair{"recorder", rec}, std::pair{"names", names_pass}}) {
            std::printf("pass=%s cache=%s mean_ms=%.2f p95_ms=%.2f ocr_calls_per_pass=%.1f\n", kind,
                        cache ? "on" : "off", f.mean, f.p95, f.calls);
            std::fflush(stdout);
        }
    }
    hud->stop();
    return 0;
}
