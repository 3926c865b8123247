// The X server's resident memory before and after another client makes and
// ends many top-level windows (VM_WINDOWS, 200,000 by default), first with no
// window list alive (window watching stopped, no table), then with one that
// lists the windows as window monitoring does; then the same around the
// real program, with its window monitoring started and stopped, and
// running. Window events that nobody reads pile up in the server, so a
// grown server is a listener left behind.
//   bench_window_watch
#include "hud_support.h"
#include "platform/platform.h"
#include "process_tree.h"
#include "xvfb/xvfb.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

std::unique_ptr<vm::test::Xvfb> g_server;

int window_count() {
    const char* v = std::getenv("VM_WINDOWS");
    return v ? std::atoi(v) : 200000;
}

// Makes and ends the windows on a connection of its own; `between` runs
// every 2,000 windows.
template <class F>
void churn(const std::string& display, int count, F&& between) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return;
    for (int i = 0; i < count; ++i) {
        Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(dpy, w);
        if (i % 2000 == 1999) {
            XSync(dpy, False);
            between();
        }
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

void report(benchmark::State& state, double before, double after) {
    state.counters["xserver_rss_before_mb"] = before;
    state.counters["xserver_rss_after_mb"] = after;
    state.counters["xserver_growth_mb"] = after - before;
    std::printf("windows=%d xserver_rss_mb before=%.1f after=%.1f growth=%.1f load=%s\n", window_count(), before,
                after, after - before, bench::load_average().c_str());
}

// The X server's growth while windows come and go, window watching kept
// running (its list read every pass) or stopped after one listing.
void watch_while_windows_churn(benchmark::State& state, bool keep_watching) {
    for (auto _ : state) {
        auto list = vm::platform::create_window_list();
        if (!list || !(*list)->list_windows()) {
            state.SkipWithError("no window list");
            return;
        }
        std::unique_ptr<vm::platform::WindowList> watching = std::move(*list);
        if (!keep_watching) watching.reset();
        auto pass = [&] {
            if (watching) (void)watching->list_windows();
        };
        const double before = bench::rss_mb(g_server->pid());
        churn(g_server->display(), window_count(), pass);
        pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        report(state, before, bench::rss_mb(g_server->pid()));
    }
}

void WatchingStopped(benchmark::State& state) { watch_while_windows_churn(state, false); }
void WatchingRunning(benchmark::State& state) { watch_while_windows_churn(state, true); }

// The program on a display of its own, no table open, its window
// monitoring stopped after a start, or left running.
void Program(benchmark::State& state, bool running) {
    for (auto _ : state) {
        hud::HudRun run;
        if (run.start_monitoring()["ok"] != true) {
            state.SkipWithError("window monitoring did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));  // a pass or two have listed the windows
        if (!running && run.stop_monitoring()["ok"] != true) {
            state.SkipWithError("window monitoring did not stop");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the loop has ended
        const double before = bench::rss_mb(run.x().pid());
        churn(run.display(), window_count(), [] {});
        std::this_thread::sleep_for(std::chrono::seconds(2));
        report(state, before, bench::rss_mb(run.x().pid()));
    }
}
void ProgramWatchingStopped(benchmark::State& state) { Program(state, false); }
void ProgramWatchingRunning(benchmark::State& state) { Program(state, true); }

BENCHMARK(WatchingStopped)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(WatchingRunning)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ProgramWatchingStopped)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ProgramWatchingRunning)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    g_server = std::make_unique<vm::test::Xvfb>("1024x768x24");
    ::setenv("DISPLAY", g_server->display().c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset();
    return 0;
}
