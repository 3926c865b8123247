#pragma once

#include "core/app_handle.h"
#include "hud/table/hud_platform.h"
#include "hud/table/hud_table.h"
#include "util/ranked_mutex.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class OcrEngine;

// One entry of get_monitored_windows: {"label", "title"} in this order.
struct MonitoredWindow {
    std::string label;
    std::string title;
    bool operator==(const MonitoredWindow&) const = default;
};
nlohmann::ordered_json monitored_windows_json(const std::vector<MonitoredWindow>& windows);

// True when the title holds one of the patterns, ASCII letters compared
// without case (the patterns are ASCII, so this is the Unicode rule).
bool title_matches(std::string_view title, const std::vector<std::string>& patterns);

// The poker-window monitor. Made stopped, with its title patterns and no
// tables. Its loop ("mon" thread) lists the windows once a second, has the
// main thread create a table for each new matching window and drops the
// tables whose windows are gone or are other windows now (made anew under
// the id, of another process, or no longer titled as a table in two passes
// in a row), destroying their windows.
//
// Test builds (the CMake option VM_TEST_HOOKS, on unless turned off) read
// VESSA_MARINET_TEST_CREATION_DELAY_MS: the first table creation of the
// process then waits that many milliseconds on the main thread after it has
// built the table and before it hands it over, so a delay beyond the
// monitor's 10-second wait shows a late table being torn down.
class WindowMonitor {
public:
    WindowMonitor(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine,
                  std::shared_ptr<const HudPlatform> platform = default_hud_platform());
    WindowMonitor(const WindowMonitor&) = delete;
    WindowMonitor& operator=(const WindowMonitor&) = delete;

    // Starts no thread and cannot fail.
    static std::shared_ptr<WindowMonitor> create(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine);
    static std::shared_ptr<WindowMonitor> create(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine,
                                                 std::shared_ptr<const HudPlatform> platform);

    const std::vector<std::string>& title_patterns() const { return shared_->patterns; }

    // Does nothing while the monitor runs. A start right after a stop lets
    // the loop that has not seen the stop go on, so there is never more than
    // one loop, and always one after a start. A thread that cannot be had is
    // the error.
    Result<void> start();
    void stop();
    bool is_running() const;
    // Whether a loop thread is alive (it may not have seen a stop yet).
    bool loop_alive() const;

    std::shared_ptr<HudTable> find_table(std::string_view label) const;
    std::vector<MonitoredWindow> list_tables() const;
    // Sends the table's position events under the list lock; false when no
    // table has the label.
    bool emit_table_positions(std::string_view label) const;
    std::optional<uint32_t> seat_count(std::string_view label) const;
    // Hands the switch of every table to the main thread; returns at once.
    void toggle_click_through();
    std::size_t table_count() const;

    // One pass of the loop (tests run passes themselves).
    void pass();

    AppHandle& app() const { return shared_->app; }
    const std::shared_ptr<OcrEngine>& ocr_engine() const { return shared_->ocr_engine; }

    // The state the loop thread shares; it may outlive a pass of its owner.
    struct Shared {
        Shared(AppHandle& a, std::shared_ptr<OcrEngine> e, std::shared_ptr<const HudPlatform> p)
            : app(a), ocr_engine(std::move(e)), platform(std::move(p)) {}
        AppHandle& app;
        std::shared_ptr<OcrEngine> ocr_engine;
        std::shared_ptr<const HudPlatform> platform;
        std::vector<std::string> patterns{"NLH",        "No Limit Hold'em", "NL Hold'em",
                                          "image1.png", "cents1.png",       "cents2.png"};
        mutable RankedMutex running_mutex{LockRank::inner};
        bool running = false;
        bool loop_alive = false;
        mutable RankedMutex tables_mutex{LockRank::table_list};
        std::vector<std::shared_ptr<HudTable>> tables;
        // Passes in a row in which a table's title matched no pattern.
        std::map<const HudTable*, int> title_misses;
        // The window list of every pass: one display connection kept, made
        // again after a pass whose listing failed.
        std::mutex list_mutex;
        std::unique_ptr<platform::WindowList> list;
    };

private:
    std::shared_ptr<Shared> shared_;
};

// The main thread's switch of every listed table, in list order.
void toggle_click_through_all(WindowMonitor::Shared& shared);

}  // namespace vm
