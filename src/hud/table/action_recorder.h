#pragma once

#include "core/app_handle.h"
#include "hud/table/hud_platform.h"
#include "hud/table/ocr_box_cache.h"
#include "hud/table/overlay_windows.h"
#include "hud/table/position_resolver.h"
#include "hud/table_config/layout_records.h"
#include "ocr/bet_amount.h"
#include "ocr/ocr_engine.h"
#include "screen_reader/capture_engine.h"
#include "util/decimal.h"
#include "util/ranked_mutex.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vm {

// The last crops of the table image.
struct RecorderState {
    std::optional<CapturedFrame> pot_crop;
    std::optional<CapturedFrame> call_button_crop;
    std::map<uint32_t, CapturedFrame> seat_crops;
};

// What the recorder knows of the current hand.
struct HandState {
    Decimal last_pot = 15;
    Decimal small_blind = *Decimal::parse("0.5");
    Decimal big_blind = 1;
    std::optional<BetUnit> bet_unit;
};

// The crop rule: the area's values as unsigned 32-bit integers (fraction cut
// off, negative and NaN 0); valid only with a width and height of at least 1
// lying wholly inside the frame (tested in 64 bits). Nothing otherwise.
std::optional<CapturedFrame> crop_area(const CapturedFrame& frame, const PixelArea& area);

// An amount read from a crop: the recogniser's text (empty on an OCR
// failure), its parse, and whether the text held a digit at all (a blank box
// or chips over the number hold none).
struct AmountReading {
    std::string text;
    BetAmount amount;
    bool has_digit = false;
    // The recogniser was sure of the text (a confidence of at least
    // kAmountSureConfidence, or a blank box): a doubtful read, or one the
    // engine failed, is no reading.
    bool sure = true;
};
AmountReading read_amount(const CapturedFrame& crop, OcrEngine& engine, OcrBoxCache* cache,
                          std::optional<BetUnit> hint);
// The amount in whole units: cents divided by 100.
Decimal whole_units(const BetAmount& amount);
std::vector<Decimal> bet_values_in_dollars(const std::vector<BetAmount>& amounts);
// Stable, smallest first, compared as numbers.
void sort_ascending(std::vector<Decimal>& values);

// One table's watcher of pot, bets and blinds, with the random-number and
// pot-odds windows. Shared by the table and the recorder thread.
class ActionRecorder : public std::enable_shared_from_this<ActionRecorder> {
public:
    struct Params {
        uint32_t seats = 6;
        TableType table_type = TableType::six_max_ring;
        double width = 0, height = 0, x = 0, y = 0;
        AppHandle* app = nullptr;
        std::shared_ptr<OcrEngine> ocr_engine;
        std::shared_ptr<CaptureEngine> capture;
        std::string label;
        std::shared_ptr<LayoutState> positions;
        std::shared_ptr<const HudPlatform> platform;
        uint32_t window_id = 0;     // names the thread
        bool start_thread = true;  // tests drive the passes themselves
    };

    // On the main thread: builds the small windows the overlay settings
    // enable and starts the thread (not recording yet). Fails only when no
    // thread can be had; the windows it built are then gone again.
    static Result<std::shared_ptr<ActionRecorder>> create(Params params);
    explicit ActionRecorder(Params params);

    void start();
    // Stops for good: a later start changes nothing.
    void stop();
    bool is_recording() const;
    bool should_stop() const;
    Decimal big_blind() const;
    HandState hand() const;
    RecorderState state() const;

    void set_window_size(double width, double height);
    Result<void> move_rng_overlay(double x, double y, double width, double height);
    Result<void> move_pot_odds_overlay(double x, double y, double width, double height);
    // Main thread: position mode closes both windows and builds them again.
    void close_overlays();
    void recreate_rng_overlay();
    void recreate_pot_odds_overlay();
    // The labels of the small windows this recorder has.
    std::vector<std::string> overlay_labels() const;

    // One recording pass: capture, pot, new hand and blinds, roll, call
    // button, seat bets, pot odds. The loop runs it every 200 ms.
    void recording_pass();

    // The pot-percentage bet's reading: the kept crops refreshed from a new
    // frame (kept as they are when none can be had), then read.
    void capture_bet_areas();
    // The pot from the kept crop; nothing when no crop holds a number or the
    // recogniser is unsure of it.
    std::optional<Decimal> recorder_pot_amount();
    // A seat's bet from its kept crop; 0 when there is none; nothing when the
    // recogniser is unsure of it or fails.
    std::optional<Decimal> recorder_seat_bet(uint32_t seat);
    // How many times this recorder saw a hand begin (the pot fall).
    uint64_t hands_begun() const { return hands_begun_.load(); }

    const std::string& label() const { return label_; }
    uint32_t seats() const { return seats_; }
    SharedResolver& resolver() { return resolver_; }

private:
    struct PassAreas {
        double width = 0, height = 0;
        PixelArea pot, call_button;
        std::vector<PixelArea> seats;
    };
    PassAreas copy_areas() const;
    static bool frame_matches(const CapturedFrame& frame, const PassAreas& areas);
    void loop();
    void emit(const std::string& name, const nlohmann::ordered_json& payload);
    Result<void> move_overlay(OverlayWindow* window, bool rng, double x, double y, double width, double height);
    void recreate(OverlayWindow* window, bool rng);

    AppHandle& app_;
    std::string label_;
    std::unique_ptr<OverlayWindow> rng_overlay_;
    std::unique_ptr<OverlayWindow> pot_odds_overlay_;
    std::shared_ptr<CaptureEngine> capture_;
    std::shared_ptr<OcrEngine> ocr_engine_;
    std::shared_ptr<const HudPlatform> platform_;
    uint32_t window_id_;

    mutable RankedMutex state_mutex_{LockRank::inner};
    RecorderState state_;
    mutable RankedMutex hand_mutex_{LockRank::inner};
    HandState hand_;
    mutable RankedMutex recording_mutex_{LockRank::inner};
    bool is_recording_ = false;
    mutable RankedMutex stop_mutex_{LockRank::inner};
    bool should_stop_ = false;
    mutable RankedMutex origin_mutex_{LockRank::inner};
    double x_ = 0, y_ = 0;

    SharedResolver resolver_;
    uint32_t seats_;

    std::atomic<uint64_t> hands_begun_{0};

    OcrBoxCache pot_cache_;
    std::map<uint32_t, std::unique_ptr<OcrBoxCache>> seat_caches_;  // fixed after construction
};

}  // namespace vm
