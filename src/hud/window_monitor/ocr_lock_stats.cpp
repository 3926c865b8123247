#include "hud/window_monitor/ocr_lock_stats.h"

#include "hud/table/hud_threads.h"
#include "util/shutdown.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vm {
#ifdef VM_TEST_HOOKS
namespace {

using Clock = std::chrono::steady_clock;

struct CallerTimes {
    uint64_t count = 0;
    double wait_total = 0, wait_max = 0, hold_total = 0, hold_max = 0;
    std::vector<double> waits, holds;  // the last samples, for the 95th percentile
};

double p95(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
}

class MeasuredOcrEngine final : public OcrEngine {
public:
    explicit MeasuredOcrEngine(std::shared_ptr<OcrEngine> inner) : inner_(std::move(inner)) {}

    template <class F>
    Result<std::string> measured(F call) {
        const auto asked = Clock::now();
        std::unique_lock lock(lock_);
        const auto got = Clock::now();
        auto text = call();
        const auto done = Clock::now();
        lock.unlock();
        record(current_ocr_caller(), ms(got - asked), ms(done - got));
        return text;
    }

    Result<std::string> recognize_text_in_region(CapturedFrame i, uint32_t x, uint32_t y, uint32_t w,
                                                 uint32_t h) override {
        return measured([&] { return inner_->recognize_text_in_region(std::move(i), x, y, w, h); });
    }
    Result<std::string> recognize_amount_in_region_keep_whitelist(CapturedFrame i, uint32_t x, uint32_t y,
                                                                  uint32_t w, uint32_t h) override {
        return measured([&] { return inner_->recognize_amount_in_region_keep_whitelist(std::move(i), x, y, w, h); });
    }
    Result<std::string> recognize_amount_keep_whitelist(CapturedFrame i) override {
        return measured([&] { return inner_->recognize_amount_keep_whitelist(std::move(i)); });
    }
    Result<std::string> recognize_amount_in_region(CapturedFrame i, uint32_t x, uint32_t y, uint32_t w,
                                                   uint32_t h) override {
        return measured([&] { return inner_->recognize_amount_in_region(std::move(i), x, y, w, h); });
    }
    Result<std::string> recognize_amount(CapturedFrame i) override {
        return measured([&] { return inner_->recognize_amount(std::move(i)); });
    }
    Result<std::string> recognize_amount_debug(CapturedFrame i) override {
        return measured([&] { return inner_->recognize_amount_debug(std::move(i)); });
    }

    nlohmann::ordered_json snapshot() {
        std::lock_guard lock(stats_mutex_);
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (auto& [name, t] : times_) {
            out[name] = {{"count", t.count},           {"wait_ms_total", t.wait_total}, {"wait_ms_max", t.wait_max},
                         {"wait_ms_p95", p95(t.waits)}, {"hold_ms_total", t.hold_total}, {"hold_ms_max", t.hold_max},
                         {"hold_ms_p95", p95(t.holds)}};
        }
        return out;
    }

private:
    static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    void record(const char* who, double wait, double hold) {
        std::lock_guard lock(stats_mutex_);
        CallerTimes& t = times_[who];
        ++t.count;
        t.wait_total += wait;
        t.hold_total += hold;
        t.wait_max = std::max(t.wait_max, wait);
        t.hold_max = std::max(t.hold_max, hold);
        constexpr size_t kSamples = 20000;
        if (t.waits.size() >= kSamples) {
            t.waits.erase(t.waits.begin(), t.waits.begin() + kSamples / 2);
            t.holds.erase(t.holds.begin(), t.holds.begin() + kSamples / 2);
        }
        t.waits.push_back(wait);
        t.holds.push_back(hold);
    }

    std::shared_ptr<OcrEngine> inner_;
    std::mutex lock_;
    std::mutex stats_mutex_;
    std::map<std::string, CallerTimes> times_;
};

}  // namespace

std::shared_ptr<OcrEngine> measured_ocr_engine(std::shared_ptr<OcrEngine> engine) {
    const char* file = std::getenv("VESSA_MARINET_TEST_OCR_LOCK_STATS");
    if (!file || !*file || !engine) return engine;
    auto measured = std::make_shared<MeasuredOcrEngine>(std::move(engine));
    std::weak_ptr<MeasuredOcrEngine> weak = measured;
    const std::string path = file;
    (void)start_hud_thread("ocr-stats", [weak, path] {
        while (!shutdown_requested()) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            auto m = weak.lock();
            if (!m) return;
            const std::string text = m->snapshot().dump();
            const std::string temp = path + ".tmp";
            {
                std::ofstream out(temp, std::ios::binary | std::ios::trunc);
                out << text << '\n';
            }
            std::error_code ec;
            std::filesystem::rename(temp, path, ec);
        }
    });
    return measured;
}

#else

std::shared_ptr<OcrEngine> measured_ocr_engine(std::shared_ptr<OcrEngine> engine) { return engine; }

#endif

}  // namespace vm
