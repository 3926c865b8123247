#include "hud/window_monitor/window_monitor.h"

#include "hud/table/hud_threads.h"
#include "hud/window_monitor/ocr_lock_stats.h"
#include "util/report.h"
#include "util/shutdown.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace vm {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// The hand-over of one new table between the monitor's wait and the main
// thread's creation job.
struct Creation {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;  // the wait ended first: the job must leave nothing behind
    std::shared_ptr<HudTable> table;
};

// Held by the job; a job dropped unrun (the event loop has ended) or ended
// without a table still ends the monitor's wait at once.
struct CreationSender {
    std::shared_ptr<Creation> creation;
    explicit CreationSender(std::shared_ptr<Creation> c) : creation(std::move(c)) {}
    CreationSender(const CreationSender&) = delete;
    CreationSender& operator=(const CreationSender&) = delete;
    ~CreationSender() {
        std::lock_guard lock(creation->mutex);
        creation->done = true;
        creation->done_cv.notify_all();
    }
};

#ifdef VM_TEST_HOOKS
std::chrono::milliseconds test_creation_delay() {
    static std::atomic<bool> used{false};
    const char* text = std::getenv("VESSA_MARINET_TEST_CREATION_DELAY_MS");
    if (!text || used.exchange(true)) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::strtol(text, nullptr, 10));
}
#else
std::chrono::milliseconds test_creation_delay() { return std::chrono::milliseconds(0); }
#endif

void create_on_main_thread(const std::shared_ptr<CreationSender>& sender, WindowMonitor::Shared& s,
                           const platform::WindowInfo& window) {
    if (shutdown_requested()) return;
    const std::shared_ptr<Creation>& c = sender->creation;
    {
        std::lock_guard lock(c->mutex);
        if (c->abandoned) return;
    }
    HudTable::Params p;
    p.app = &s.app;
    p.ocr_engine = s.ocr_engine;
    p.platform = s.platform;
    p.window_id = window.id;
    p.process_id = window.process_id;
    p.generation = window.generation;
    p.title = window.title;
    auto made = HudTable::create(p);
    if (!made) {
        report_line("Table " + std::to_string(window.id) + " not created: " + made.error());
        return;
    }
    std::shared_ptr<HudTable> table = *made;
    table->emit_positions();
    table->start();
    if (auto delay = test_creation_delay(); delay.count() > 0) std::this_thread::sleep_for(delay);
    {
        std::lock_guard lock(c->mutex);
        if (!c->abandoned) {
            c->table = table;
            return;  // the sender's end wakes the monitor
        }
    }
    table->stop();
    table->destroy_windows();
}

std::shared_ptr<HudTable> create_table(const std::shared_ptr<WindowMonitor::Shared>& s,
                                       const platform::WindowInfo& window) {
    auto creation = std::make_shared<Creation>();
    {
        auto sender = std::make_shared<CreationSender>(creation);
        s->app.run_on_main_thread([sender, s, window] {
            try {
                create_on_main_thread(sender, *s, window);
            } catch (const std::exception& e) {
                report_line("Table " + std::to_string(window.id) + " not created: " + e.what());
            }
        });
    }
    std::unique_lock lock(creation->mutex);
    if (!creation->done_cv.wait_for(lock, s->platform->timing.creation_wait, [&] { return creation->done; }))
        creation->abandoned = true;
    return creation->table;
}

// Drops the tables for which `stays` is false, stopping them and destroying
// their windows.
template <class Stays>
void drop_tables(WindowMonitor::Shared& s, Stays stays) {
    std::vector<std::shared_ptr<HudTable>> dropped;
    {
        std::lock_guard lock(s.tables_mutex);
        auto keep = std::stable_partition(s.tables.begin(), s.tables.end(), [&](const auto& t) { return stays(*t); });
        dropped.assign(keep, s.tables.end());
        s.tables.erase(keep, s.tables.end());
        for (auto& t : dropped) {
            t->stop();
            s.title_misses.erase(t.get());
        }
    }
    // Destroys are queued to the main thread and never waited for.
    for (auto& t : dropped) t->destroy_windows();
}

void drop_closed_tables(WindowMonitor::Shared& s, const std::set<uint32_t>& open) {
    drop_tables(s, [&](const HudTable& t) { return open.count(t.window_id()) > 0; });
}

// A table is its window, not the window's id: the id comes back with the
// next client, often within one pass. A listed id whose window was made anew
// since the table was found, or belongs to another process, or whose title
// has matched no pattern in two passes in a row (one miss may be a title
// being rewritten), is a closed table; a poker window under the id is then
// new, and this pass finds it.
void drop_changed_tables(WindowMonitor::Shared& s, const std::vector<platform::WindowInfo>& windows) {
    std::map<uint32_t, const platform::WindowInfo*> by_id;
    for (const auto& w : windows) by_id.emplace(w.id, &w);
    drop_tables(s, [&](const HudTable& t) {
        auto it = by_id.find(t.window_id());
        if (it == by_id.end()) return true;  // closed: the end of the pass drops it
        const platform::WindowInfo& w = *it->second;
        if (t.generation() != 0 && w.generation != 0 && w.generation != t.generation()) return false;
        if (t.process_id() != 0 && w.process_id != 0 && w.process_id != t.process_id()) return false;
        int& misses = s.title_misses[&t];
        misses = title_matches(w.title, s.patterns) ? 0 : misses + 1;
        return misses < 2;
    });
}

void run_pass(const std::shared_ptr<WindowMonitor::Shared>& s) {
    if (!s->platform->window_list) return;
    Result<std::vector<platform::WindowInfo>> windows = Result<std::vector<platform::WindowInfo>>::failure("");
    {
        std::lock_guard lock(s->list_mutex);
        if (!s->list) {
            auto list = s->platform->window_list();
            if (!list) return;
            s->list = std::move(*list);
        }
        windows = s->list->list_windows();
        if (!windows) s->list.reset();
    }
    if (!windows) return;

    drop_changed_tables(*s, *windows);
    std::set<uint32_t> known;
    {
        std::lock_guard lock(s->tables_mutex);
        for (const auto& t : s->tables) known.insert(t->window_id());
    }
    std::set<uint32_t> open;
    for (const auto& w : *windows) open.insert(w.id);

    for (const auto& w : *windows) {
        if (shutdown_requested()) return;
        if (!title_matches(w.title, s->patterns) || known.count(w.id)) continue;
        print_line("New poker window detected: " + w.title);
        std::shared_ptr<HudTable> table = create_table(s, w);
        if (!table) {
            print_line("Timeout waiting for HudTable creation");
            continue;
        }
        bool added = false;
        {
            std::lock_guard lock(s->tables_mutex);
            const bool listed = std::any_of(s->tables.begin(), s->tables.end(),
                                            [&](const auto& t) { return t->window_id() == w.id; });
            if (!listed) {
                s->tables.push_back(table);
                added = true;
            }
        }
        if (!added) {
            table->stop();
            table->destroy_windows();
        }
        known.insert(w.id);
    }
    drop_closed_tables(*s, open);
}

void monitor_loop(const std::shared_ptr<WindowMonitor::Shared>& s) {
    for (;;) {
        bool ended = false;
        {
            // The loop's end and its mark are one step under the lock, so a
            // start either sees this loop alive (and lets it go on) or gone.
            std::lock_guard lock(s->running_mutex);
            if (!s->running || shutdown_requested()) {
                s->loop_alive = false;
                ended = true;
            }
        }
        if (ended) {
            // A list kept for a later start would keep the display's window
            // events coming with nobody to read them; a new loop makes its own.
            std::lock_guard lock(s->list_mutex);
            s->list.reset();
            return;
        }
        try {
            run_pass(s);
        } catch (const std::exception& e) {
            report_line(std::string("Window monitor pass failed: ") + e.what());
        }
        std::this_thread::sleep_for(s->platform->timing.monitor_pause);
    }
}

}  // namespace

nlohmann::ordered_json monitored_windows_json(const std::vector<MonitoredWindow>& windows) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& w : windows) out.push_back({{"label", w.label}, {"title", w.title}});
    return out;
}

bool title_matches(std::string_view title, const std::vector<std::string>& patterns) {
    const std::string t = lower(title);
    for (const auto& p : patterns)
        if (t.find(lower(p)) != std::string::npos) return true;
    return false;
}

WindowMonitor::WindowMonitor(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine,
                             std::shared_ptr<const HudPlatform> platform)
    : shared_(std::make_shared<Shared>(app, std::move(ocr_engine), std::move(platform))) {}

std::shared_ptr<WindowMonitor> WindowMonitor::create(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine) {
    return std::make_shared<WindowMonitor>(app, measured_ocr_engine(std::move(ocr_engine)));
}

std::shared_ptr<WindowMonitor> WindowMonitor::create(AppHandle& app, std::shared_ptr<OcrEngine> ocr_engine,
                                                     std::shared_ptr<const HudPlatform> platform) {
    return std::make_shared<WindowMonitor>(app, std::move(ocr_engine), std::move(platform));
}

Result<void> WindowMonitor::start() {
    std::lock_guard lock(shared_->running_mutex);
    if (shared_->running) return Ok{};
    shared_->running = true;
    if (shared_->loop_alive) return Ok{};
    shared_->loop_alive = true;
    std::shared_ptr<Shared> s = shared_;
    auto started = start_hud_thread("mon", [s] { monitor_loop(s); });
    if (!started) {
        shared_->running = false;
        shared_->loop_alive = false;
        return started;
    }
    return Ok{};
}

void WindowMonitor::stop() {
    std::lock_guard lock(shared_->running_mutex);
    shared_->running = false;
}

bool WindowMonitor::is_running() const {
    std::lock_guard lock(shared_->running_mutex);
    return shared_->running;
}

bool WindowMonitor::loop_alive() const {
    std::lock_guard lock(shared_->running_mutex);
    return shared_->loop_alive;
}

std::shared_ptr<HudTable> WindowMonitor::find_table(std::string_view label) const {
    std::lock_guard lock(shared_->tables_mutex);
    for (const auto& t : shared_->tables)
        if (t->label() == label) return t;
    return nullptr;
}

std::vector<MonitoredWindow> WindowMonitor::list_tables() const {
    std::lock_guard lock(shared_->tables_mutex);
    std::vector<MonitoredWindow> out;
    for (const auto& t : shared_->tables) out.push_back({t->label(), t->title()});
    return out;
}

bool WindowMonitor::emit_table_positions(std::string_view label) const {
    std::lock_guard lock(shared_->tables_mutex);
    for (const auto& t : shared_->tables) {
        if (t->label() != label) continue;
        t->emit_positions();
        // A page asks for its positions once it listens: a switch to position
        // mode told before then (a toggle just after the table was found)
        // never reached it, and it would take the mouse showing nothing to
        // place. Told on the main thread, where the switches run, so it
        // never overtakes one.
        std::weak_ptr<HudTable> table = t;
        shared_->app.run_on_main_thread([table] {
            if (auto alive = table.lock()) alive->emit_click_through_mode();
        });
        return true;
    }
    return false;
}

std::optional<uint32_t> WindowMonitor::seat_count(std::string_view label) const {
    std::lock_guard lock(shared_->tables_mutex);
    for (const auto& t : shared_->tables)
        if (t->label() == label) return t->seats();
    return std::nullopt;
}

void WindowMonitor::toggle_click_through() {
    std::shared_ptr<Shared> s = shared_;
    shared_->app.run_on_main_thread([s] { toggle_click_through_all(*s); });
}

std::size_t WindowMonitor::table_count() const {
    std::lock_guard lock(shared_->tables_mutex);
    return shared_->tables.size();
}

void WindowMonitor::pass() { run_pass(shared_); }

void toggle_click_through_all(WindowMonitor::Shared& s) {
    std::lock_guard lock(s.tables_mutex);
    for (const auto& t : s.tables) t->toggle_click_through();
}

}  // namespace vm
