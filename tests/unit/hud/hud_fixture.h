#pragma once

// The HUD's unit tests: the fake desktop with one table window whose image
// the test paints, an OCR engine that reads back what was painted, a shell
// whose main thread is pumped by the test, and a window host that records
// every request.

#include "app/fake_app_handle.h"
#include "core/window_host.h"
#include "hud/table/hud_platform.h"
#include "hud/table_config/default_layout.h"
#include "hud/table_config/layout_state.h"
#include "ocr/ocr_engine.h"
#include "platform/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vm::test {

// Windows by label, as the Qt shell keeps them: creating on the main thread
// only, a label at most once, destroying queued to the main thread and bound
// to the window that had the label when it was asked there.
class RecordingHost : public WindowHost {
public:
    struct Window {
        WindowSpec spec;
        double x = 0, y = 0, width = 0, height = 0;
        bool click_through = false;
        int serial = 0;
    };
    using Post = std::function<void(std::function<void()>)>;
    explicit RecordingHost(Post post, std::function<bool()> on_main) : post_(std::move(post)), on_main_(std::move(on_main)) {}

    Result<void> create_window(const WindowSpec& spec) override {
        std::lock_guard lock(mutex);
        if (!on_main_()) return Result<void>::failure("Windows are created on the main thread");
        if (windows.count(spec.label)) return Result<void>::failure("a window with label `" + spec.label + "` already exists");
        Window w{spec, spec.x.value_or(0), spec.y.value_or(0), spec.width, spec.height, spec.click_through, ++serial_};
        windows[spec.label] = w;
        log.push_back("create " + spec.label);
        return Ok{};
    }
    Result<void> set_position(std::string_view label, double x, double y) override {
        std::lock_guard lock(mutex);
        log.push_back("move " + std::string(label));
        if (auto it = windows.find(std::string(label)); it != windows.end()) {
            it->second.x = x;
            it->second.y = y;
        }
        return Ok{};
    }
    Result<void> set_size(std::string_view label, double width, double height) override {
        std::lock_guard lock(mutex);
        log.push_back("resize " + std::string(label));
        if (auto it = windows.find(std::string(label)); it != windows.end()) {
            it->second.width = width;
            it->second.height = height;
        }
        return Ok{};
    }
    Result<void> set_click_through(std::string_view label, bool on) override {
        std::lock_guard lock(mutex);
        if (auto it = windows.find(std::string(label)); it != windows.end()) it->second.click_through = on;
        return Ok{};
    }
    void destroy_window(std::string_view label) override {
        std::optional<int> bound;
        if (on_main_()) {
            std::lock_guard lock(mutex);
            auto it = windows.find(std::string(label));
            if (it == windows.end()) return;
            bound = it->second.serial;
        }
        post_([this, l = std::string(label), bound] {
            std::lock_guard lock(mutex);
            auto it = windows.find(l);
            if (it == windows.end() || (bound && it->second.serial != *bound)) return;
            windows.erase(it);
            log.push_back("destroy " + l);
        });
    }
    bool has_window(std::string_view label) override {
        std::lock_guard lock(mutex);
        return windows.count(std::string(label)) > 0;
    }
    void remove_window_now(std::string_view label) override {
        std::lock_guard lock(mutex);
        if (windows.erase(std::string(label))) log.push_back("remove " + std::string(label));
    }
    void raise_window(std::string_view label) override {
        std::lock_guard lock(mutex);
        log.push_back("raise " + std::string(label));
    }

    std::optional<Window> get(const std::string& label) {
        std::lock_guard lock(mutex);
        auto it = windows.find(label);
        if (it == windows.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> labels() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& [l, w] : windows) out.push_back(l);
        return out;
    }
    std::vector<std::string> log_copy() {
        std::lock_guard lock(mutex);
        return log;
    }

    std::mutex mutex;
    std::map<std::string, Window> windows;
    std::vector<std::string> log;

private:
    Post post_;
    std::function<bool()> on_main_;
    int serial_ = 0;
};

// A shell whose main thread is the test's: jobs asked from other threads
// wait until the test pumps them.
class PumpedApp : public FakeAppHandle {
public:
    PumpedApp()
        : host([this](std::function<void()> job) { post(std::move(job)); },
               [this] { return std::this_thread::get_id() == main_thread(); }) {}

    void run_on_main_thread(std::function<void()> job) override {
        if (std::this_thread::get_id() == main_thread()) {
            job();
            return;
        }
        post(std::move(job));
    }
    WindowHost* windows() override { return &host; }

    void post(std::function<void()> job) {
        std::lock_guard lock(queue_mutex);
        queue.push_back(std::move(job));
    }
    // Runs every job queued so far and those they queue in turn.
    int pump() {
        int ran = 0;
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(queue_mutex);
                if (queue.empty()) return ran;
                job = std::move(queue.front());
                queue.pop_front();
            }
            job();
            ++ran;
        }
    }
    std::size_t queued() {
        std::lock_guard lock(queue_mutex);
        return queue.size();
    }

    RecordingHost host;
    std::mutex queue_mutex;
    std::deque<std::function<void()>> queue;
};

// Reads back what the test painted: each painted box is one flat colour, and
// the colour names its text. Counts the recognitions that reached it.
class PaintedOcr : public OcrEngine {
public:
    // Painted as the confidence: the amount read fails (an engine error, not
    // a blank box).
    static constexpr int kReadFails = -1;
    static uint32_t key_of(const CapturedFrame& image) {
        if (image.rgba.size() < 4) return 0;
        return uint32_t(image.rgba[0]) << 16 | uint32_t(image.rgba[1]) << 8 | image.rgba[2];
    }
    Result<std::string> text_of(const CapturedFrame& image) {
        std::lock_guard lock(mutex);
        ++calls;
        auto it = texts.find(key_of(image));
        return it == texts.end() ? std::string() : it->second;
    }
    Result<std::string> recognize_text_in_region(CapturedFrame image, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return text_of(image);
    }
    Result<std::string> recognize_amount_in_region_keep_whitelist(CapturedFrame i, uint32_t, uint32_t, uint32_t,
                                                                  uint32_t) override {
        return text_of(i);
    }
    Result<std::string> recognize_amount_keep_whitelist(CapturedFrame i) override { return text_of(i); }
    Result<std::string> recognize_amount_in_region(CapturedFrame i, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return text_of(i);
    }
    Result<std::string> recognize_amount(CapturedFrame i) override { return text_of(i); }
    Result<std::string> recognize_amount_debug(CapturedFrame i) override { return text_of(i); }
    // With the confidence painted with the text (sure where none was).
    int confidence_of(const CapturedFrame& image) {
        std::lock_guard lock(mutex);
        auto it = confidences.find(key_of(image));
        return it == confidences.end() ? 100 : it->second;
    }
    Result<OcrRead> read_amount(CapturedFrame i) override {
        auto text = text_of(i);
        const int confidence = confidence_of(i);
        if (confidence == kReadFails) return Result<OcrRead>::failure("the recogniser failed");
        return OcrRead{*text, confidence};
    }
    Result<NameRead> read_name_in_region(CapturedFrame i, uint32_t, uint32_t, uint32_t, uint32_t) override {
        auto text = text_of(i);
        return NameRead{*text, confidence_of(i), LinePlace::upper};
    }

    std::mutex mutex;
    std::map<uint32_t, std::string> texts;  // colour -> text
    std::map<uint32_t, int> confidences;    // colour -> confidence, where not sure
    int calls = 0;
};

inline constexpr uint32_t kTableId = 4242;
inline constexpr uint32_t kTablePid = 777;

// A desktop with one table window at (100, 50) and the HUD's platform over it.
struct HudWorld {
    PumpedApp app;
    std::shared_ptr<platform::fake::FakeDesktop> desktop = std::make_shared<platform::fake::FakeDesktop>();
    std::shared_ptr<PaintedOcr> ocr = std::make_shared<PaintedOcr>();
    std::shared_ptr<HudPlatform> platform = std::make_shared<HudPlatform>();
    uint32_t next_colour = 1;

    explicit HudWorld(int width = 1000, int height = 700, const char* title = "NLH 0.05/0.10 Fake") {
        AppState& state = app.register_state();
        state.ocr_engine = ocr;
        state.positions_config = std::make_shared<LayoutState>(default_positions_config());
        auto d = desktop;
        platform->window_list = [d] { return d->window_list(); };
        platform->capture.window_list = [d] { return d->window_list(); };
        platform->capture.window_capture = [d](uint32_t id) { return d->window_capture(id); };
        platform->typing.window_list = [d] { return d->window_list(); };
        platform->typing.input_simulator = [d] { return d->input_simulator(); };
        platform->typing.foreground = [d] { return d->foreground(); };
        platform->typing.pause = [](std::chrono::milliseconds) {};
        platform->timing.monitor_pause = std::chrono::milliseconds(5);
        platform->timing.worker_pause = std::chrono::milliseconds(5);
        platform->timing.recorder_pause = std::chrono::milliseconds(5);
        platform->timing.recorder_idle = std::chrono::milliseconds(5);
        platform->timing.creation_wait = std::chrono::milliseconds(2000);
        platform->timing.hide_confirmation = std::chrono::milliseconds(5);
        add_window(kTableId, title, 100, 50, width, height);
    }

    void add_window(uint32_t id, const std::string& title, int x, int y, int w, int h) {
        std::lock_guard lock(desktop->mutex);
        platform::WindowInfo info;
        info.id = id;
        info.title = title;
        info.process_id = kTablePid;
        info.x = x;
        info.y = y;
        info.width = w;
        info.height = h;
        desktop->windows.push_back(info);
        platform::fake::FakeSurface s;
        s.width = uint32_t(w);
        s.height = uint32_t(h);
        s.row_pitch = size_t(w) * 4;
        s.bgra.assign(s.row_pitch * size_t(h), 0);
        s.opaque = true;
        desktop->images[id] = s;
    }
    void remove_window(uint32_t id) {
        std::lock_guard lock(desktop->mutex);
        std::erase_if(desktop->windows, [&](auto& w) { return w.id == id; });
        desktop->images.erase(id);
    }
    // Moves or resizes the window; its image follows the size (blank).
    void set_rect(uint32_t id, int x, int y, int w, int h) {
        std::lock_guard lock(desktop->mutex);
        for (auto& win : desktop->windows)
            if (win.id == id) {
                win.x = x;
                win.y = y;
                if (win.width != w || win.height != h) {
                    win.width = w;
                    win.height = h;
                    auto& s = desktop->images[id];
                    s.width = uint32_t(w);
                    s.height = uint32_t(h);
                    s.row_pitch = size_t(w) * 4;
                    s.bgra.assign(s.row_pitch * size_t(h), 0);
                }
            }
    }

    // Hidden as the platform reports a minimised window, or one its window
    // manager hides: at the minimised position.
    void hide(uint32_t id) {
        std::lock_guard lock(desktop->mutex);
        for (auto& win : desktop->windows)
            if (win.id == id) {
                win.minimised = true;
                win.x = win.y = -32000;
            }
    }
    void show(uint32_t id, int x, int y) {
        std::lock_guard lock(desktop->mutex);
        for (auto& win : desktop->windows)
            if (win.id == id) {
                win.minimised = false;
                win.x = x;
                win.y = y;
            }
    }

    // Paints the area (pixels of the window) in a fresh colour that reads as
    // `text`; the empty text reads as a blank box.
    void paint(const std::array<double, 4>& area, const std::string& text, uint32_t id = kTableId) {
        paint(area, text, 100, id);
    }
    // The same, read with that confidence.
    void paint(const std::array<double, 4>& area, const std::string& text, int confidence, uint32_t id = kTableId) {
        const uint32_t colour = next_colour++;
        {
            std::lock_guard lock(ocr->mutex);
            ocr->texts[colour] = text;
            if (confidence != 100) ocr->confidences[colour] = confidence;
        }
        std::lock_guard lock(desktop->mutex);
        auto& s = desktop->images[id];
        const int x0 = int(area[0]), y0 = int(area[1]);
        const int x1 = int(area[0] + area[2]), y1 = int(area[1] + area[3]);
        for (int y = std::max(0, y0); y < std::min<int>(s.height, y1 + 1); ++y)
            for (int x = std::max(0, x0); x < std::min<int>(s.width, x1 + 1); ++x) {
                uint8_t* p = &s.bgra[size_t(y) * s.row_pitch + size_t(x) * 4];
                p[0] = uint8_t(colour & 0xff);
                p[1] = uint8_t(colour >> 8 & 0xff);
                p[2] = uint8_t(colour >> 16 & 0xff);
                p[3] = 255;
            }
    }

    LayoutState& layout() { return *app.state()->positions_config; }
    std::shared_ptr<const HudPlatform> hud_platform() const { return platform; }
};

// Waits up to `limit` for the condition, pumping the main thread meanwhile.
template <class F>
bool eventually(PumpedApp& app, F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        app.pump();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app.pump();
    return condition();
}

inline std::vector<std::pair<std::string, nlohmann::ordered_json>> events_named(RecordingSink& sink,
                                                                               const std::string& prefix) {
    std::lock_guard lock(sink.mutex);
    std::vector<std::pair<std::string, nlohmann::ordered_json>> out;
    for (auto& e : sink.events)
        if (e.first.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

}  // namespace vm::test
