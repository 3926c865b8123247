#include "hud/table/action_recorder.h"

#include "hud/table/hud_threads.h"
#include "hud/table/ocr_caller.h"
#include "hud/table_config/layout_store.h"
#include "util/report.h"
#include "util/saturate.h"
#include "util/shutdown.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace vm {

// ---- amounts and crops ------------------------------------------------------

std::optional<CapturedFrame> crop_area(const CapturedFrame& frame, const PixelArea& area) {
    const uint64_t x = saturate_to_u32(area.x), y = saturate_to_u32(area.y);
    const uint64_t w = saturate_to_u32(area.width), h = saturate_to_u32(area.height);
    if (w == 0 || h == 0 || x + w > frame.width || y + h > frame.height) return std::nullopt;
    if (frame.rgba.size() < uint64_t(frame.width) * frame.height * 4) return std::nullopt;
    CapturedFrame out;
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.rgba.resize(size_t(w * h * 4));
    for (uint64_t row = 0; row < h; ++row)
        std::memcpy(out.rgba.data() + row * w * 4, frame.rgba.data() + ((y + row) * frame.width + x) * 4,
                    size_t(w * 4));
    return out;
}

AmountReading read_amount(const CapturedFrame& crop, OcrEngine& engine, OcrBoxCache* cache,
                          std::optional<BetUnit> hint) {
    auto recognise = [&] { return engine.read_amount(crop); };
    Result<OcrRead> read = cache ? cache->read(crop, recognise) : recognise();
    AmountReading r;
    // A read the engine failed is no blank box: its amount is unknown.
    r.sure = false;
    if (read) {
        r.text = read->text;
        r.sure = read->text.empty() || read->confidence >= kAmountSureConfidence;
    }
    r.has_digit = std::any_of(r.text.begin(), r.text.end(), [](char c) { return c >= '0' && c <= '9'; });
    r.amount = hint ? parse_bet_amount(r.text, *hint) : parse_bet_amount(r.text);
    return r;
}

Decimal whole_units(const BetAmount& amount) {
    if (amount.unit != BetUnit::Cents) return amount.value;
    return amount.value.checked_div(Decimal(100)).value_or(Decimal());
}

std::vector<Decimal> bet_values_in_dollars(const std::vector<BetAmount>& amounts) {
    std::vector<Decimal> out;
    out.reserve(amounts.size());
    for (const auto& a : amounts) out.push_back(whole_units(a));
    return out;
}

void sort_ascending(std::vector<Decimal>& values) {
    std::stable_sort(values.begin(), values.end(), [](const Decimal& a, const Decimal& b) { return a < b; });
}

// ---- the record -------------------------------------------------------------

ActionRecorder::ActionRecorder(Params p)
    : app_(*p.app),
      label_(p.label),
      capture_(std::move(p.capture)),
      ocr_engine_(std::move(p.ocr_engine)),
      platform_(std::move(p.platform)),
      window_id_(p.window_id),
      x_(p.x),
      y_(p.y),
      resolver_(PositionResolver{std::string(table_type_name(p.table_type)), p.positions, p.width, p.height}),
      seats_(p.seats) {
    for (uint32_t s = 0; s < seats_; ++s) seat_caches_[s] = std::make_unique<OcrBoxCache>();
}

Result<std::shared_ptr<ActionRecorder>> ActionRecorder::create(Params p) {
    using R = Result<std::shared_ptr<ActionRecorder>>;
    const bool start_thread = p.start_thread;
    auto recorder = std::make_shared<ActionRecorder>(p);
    const OverlaySettings settings = load_overlay_settings(*p.app);
    const PositionResolver& r = recorder->resolver_.value;  // not shared with anyone yet
    if (settings.rng_enabled) {
        const PixelArea point = r.resolve_rng_point();
        const std::string label = rng_label(p.label);
        if (auto made = create_rng_overlay(*p.app, label, p.x + point.x, p.y + point.y); !made)
            report_line(made.error());
        recorder->rng_overlay_ = std::make_unique<OverlayWindow>(label);
    }
    if (settings.pot_odds_enabled) {
        const PixelArea point = r.resolve_pot_odds_point();
        const std::string label = pot_odds_label(p.label);
        if (auto made = create_pot_odds_overlay(*p.app, label, p.x + point.x, p.y + point.y); !made)
            report_line(made.error());
        recorder->pot_odds_overlay_ = std::make_unique<OverlayWindow>(label);
    }
    if (start_thread) {
        std::shared_ptr<ActionRecorder> shared = recorder;
        auto started = start_hud_thread("rec-" + std::to_string(p.window_id), [shared] { shared->loop(); });
        if (!started) {
            recorder->close_overlays();
            return R::failure(started.error());
        }
    }
    return recorder;
}

void ActionRecorder::start() {
    std::lock_guard lock(recording_mutex_);
    is_recording_ = true;
}

void ActionRecorder::stop() {
    {
        std::lock_guard lock(recording_mutex_);
        is_recording_ = false;
    }
    std::lock_guard lock(stop_mutex_);
    should_stop_ = true;
}

bool ActionRecorder::is_recording() const {
    std::lock_guard lock(recording_mutex_);
    return is_recording_;
}

bool ActionRecorder::should_stop() const {
    std::lock_guard lock(stop_mutex_);
    return should_stop_;
}

Decimal ActionRecorder::big_blind() const {
    std::lock_guard lock(hand_mutex_);
    return hand_.big_blind;
}

HandState ActionRecorder::hand() const {
    std::lock_guard lock(hand_mutex_);
    return hand_;
}

RecorderState ActionRecorder::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

void ActionRecorder::set_window_size(double width, double height) {
    std::unique_lock lock(resolver_.mutex);
    resolver_.value.window_width = width;
    resolver_.value.window_height = height;
}

Result<void> ActionRecorder::move_overlay(OverlayWindow* window, bool rng, double x, double y, double width,
                                          double height) {
    set_window_size(width, height);
    {
        std::lock_guard lock(origin_mutex_);
        x_ = x;
        y_ = y;
    }
    if (!window) return Ok{};
    PixelArea point;
    {
        std::shared_lock lock(resolver_.mutex);
        point = rng ? resolver_.value.resolve_rng_point() : resolver_.value.resolve_pot_odds_point();
    }
    return window->set_position(app_, x, y, {point.x, point.y});
}

Result<void> ActionRecorder::move_rng_overlay(double x, double y, double width, double height) {
    return move_overlay(rng_overlay_.get(), true, x, y, width, height);
}

Result<void> ActionRecorder::move_pot_odds_overlay(double x, double y, double width, double height) {
    return move_overlay(pot_odds_overlay_.get(), false, x, y, width, height);
}

void ActionRecorder::close_overlays() {
    if (rng_overlay_) rng_overlay_->close(app_);
    if (pot_odds_overlay_) pot_odds_overlay_->close(app_);
}

void ActionRecorder::recreate(OverlayWindow* window, bool rng) {
    if (!window) return;
    PixelArea point;
    {
        std::shared_lock lock(resolver_.mutex);
        point = rng ? resolver_.value.resolve_rng_point() : resolver_.value.resolve_pot_odds_point();
    }
    double x = 0, y = 0;
    {
        std::lock_guard lock(origin_mutex_);
        x = x_;
        y = y_;
    }
    auto made = window->rebuild([&] {
        return rng ? create_rng_overlay(app_, window->label(), x + point.x, y + point.y)
                   : create_pot_odds_overlay(app_, window->label(), x + point.x, y + point.y);
    });
    if (!made) report_line(made.error());
}

void ActionRecorder::recreate_rng_overlay() { recreate(rng_overlay_.get(), true); }
void ActionRecorder::recreate_pot_odds_overlay() { recreate(pot_odds_overlay_.get(), false); }

std::vector<std::string> ActionRecorder::overlay_labels() const {
    std::vector<std::string> out;
    if (rng_overlay_) out.push_back(rng_overlay_->label());
    if (pot_odds_overlay_) out.push_back(pot_odds_overlay_->label());
    return out;
}

void ActionRecorder::emit(const std::string& name, const nlohmann::ordered_json& payload) {
    try {
        app_.events().emit(name, payload);
    } catch (const std::exception& e) {
        report_line("Event " + name + " not sent: " + e.what());
    }
}

// ---- the passes -------------------------------------------------------------

ActionRecorder::PassAreas ActionRecorder::copy_areas() const {
    PassAreas a;
    std::shared_lock lock(resolver_.mutex);
    const PositionResolver& r = resolver_.value;
    a.width = r.window_width;
    a.height = r.window_height;
    a.pot = r.resolve_pot_area();
    a.call_button = r.resolve_call_button_area();
    a.seats.reserve(seats_);
    for (uint32_t s = 0; s < seats_; ++s) a.seats.push_back(r.scale(r.resolve_table_position(s).player_bet_positions));
    return a;
}

// The areas are of the window size the resolver holds; a frame of another
// size (the window was just resized) would be cut in the wrong places.
bool ActionRecorder::frame_matches(const CapturedFrame& frame, const PassAreas& areas) {
    return frame.width == saturate_to_u32(areas.width) && frame.height == saturate_to_u32(areas.height);
}

void ActionRecorder::recording_pass() {
    auto shared = capture_shared_frame(*capture_);
    if (!shared) return;
    const CapturedFrame* frame = shared->get();
    const PassAreas areas = copy_areas();
    if (!frame_matches(*frame, areas)) return;

    auto pot_crop = crop_area(*frame, areas.pot);
    if (!pot_crop) return;
    AmountReading pot_reading = read_amount(*pot_crop, *ocr_engine_, &pot_cache_, std::nullopt);
    {
        std::lock_guard lock(state_mutex_);
        state_.pot_crop = *pot_crop;
    }
    // A pot without a digit is no reading: the felt between two hands, or
    // chips over the number. It must neither start a hand nor roll. Nor must
    // a pot the recogniser doubts (a lost decimal point reads ten times the
    // pot): no pot odds are computed from it.
    if (!pot_reading.has_digit || !pot_reading.sure) return;
    const Decimal pot = whole_units(pot_reading.amount);

    std::vector<std::optional<CapturedFrame>> seat_crops(seats_);
    for (uint32_t s = 0; s < seats_; ++s) seat_crops[s] = crop_area(*frame, areas.seats[s]);

    bool fell = false;
    {
        std::lock_guard lock(hand_mutex_);
        fell = pot < hand_.last_pot;
    }
    if (fell) {
        ++hands_begun_;
        std::vector<BetAmount> bets;
        for (uint32_t s = 0; s < seats_; ++s) {
            if (!seat_crops[s]) continue;
            AmountReading r = read_amount(*seat_crops[s], *ocr_engine_, seat_caches_[s].get(), std::nullopt);
            // A doubtful blind ("0.02" read without its point as 2) would
            // price every bet in big blinds a hundred times over.
            if (r.sure && r.amount.value > Decimal(0)) bets.push_back(r.amount);
        }
        std::optional<BetUnit> unit;
        if (!bets.empty()) unit = bets.front().unit;
        std::vector<Decimal> values = bet_values_in_dollars(bets);
        sort_ascending(values);
        std::lock_guard lock(hand_mutex_);
        hand_.last_pot = pot;
        hand_.bet_unit = unit;
        if (values.size() >= 2) {
            hand_.small_blind = values[0];
            hand_.big_blind = values[1];
        }
    }
    std::optional<BetUnit> hint;
    {
        std::lock_guard lock(hand_mutex_);
        if (pot != hand_.last_pot) emit(label_ + "_rng_generate_random_number", nullptr);
        hand_.last_pot = pot;
        hint = hand_.bet_unit;
    }

    if (auto call = crop_area(*frame, areas.call_button)) {
        std::lock_guard lock(state_mutex_);
        const auto& held = state_.call_button_crop;
        if (!held || held->width != call->width || held->height != call->height || held->rgba != call->rgba)
            state_.call_button_crop = std::move(*call);
    }

    // A doubtful or failed read is unknown, never 0: an unknown own bet, or
    // any other seat's (which may hold the largest), leaves no call to price.
    std::optional<Decimal> own = Decimal(0), other = Decimal(0);
    for (uint32_t s = 0; s < seats_; ++s) {
        if (!seat_crops[s]) continue;
        AmountReading r = read_amount(*seat_crops[s], *ocr_engine_, seat_caches_[s].get(), hint);
        const Decimal value = whole_units(r.amount);
        if (s == 0) {
            own = r.sure ? std::optional<Decimal>(value) : std::nullopt;
        } else if (!r.sure) {
            other.reset();
        } else if (other && value > *other) {
            other = value;
        }
        std::lock_guard lock(state_mutex_);
        state_.seat_crops[s] = std::move(*seat_crops[s]);
    }

    if (own && other && pot > Decimal(0) && *other > *own) {
        auto call = other->checked_sub(*own);
        auto total = call ? pot.checked_add(*call) : std::nullopt;
        auto share = total ? call->checked_div(*total) : std::nullopt;
        auto odds = share ? share->checked_mul(Decimal(100)) : std::nullopt;
        if (odds) emit(label_ + "_pot_odds_update", nlohmann::ordered_json{{"potOdds", odds->to_double()}});
    }
}

void ActionRecorder::loop() {
    for (;;) {
        if (shutdown_requested() || should_stop()) return;
        if (!is_recording()) {
            std::this_thread::sleep_for(platform_->timing.recorder_idle);
            continue;
        }
        try {
            OcrCallerScope who("recorder");
            recording_pass();
        } catch (const std::exception& e) {
            report_line("Recorder pass of " + label_ + " failed: " + e.what());
        }
        std::this_thread::sleep_for(platform_->timing.recorder_pause);
    }
}

// ---- the pot-percentage bet's reading -----------------------------------------

void ActionRecorder::capture_bet_areas() {
    auto shared = capture_shared_frame(*capture_);
    if (!shared) return;
    const CapturedFrame* frame = shared->get();
    const PassAreas areas = copy_areas();
    if (!frame_matches(*frame, areas)) return;
    auto pot = crop_area(*frame, areas.pot);
    if (pot) {
        std::lock_guard lock(state_mutex_);
        state_.pot_crop = std::move(*pot);
    }
    for (uint32_t s = 0; s < seats_; ++s) {
        auto crop = crop_area(*frame, areas.seats[s]);
        if (!crop) continue;
        std::lock_guard lock(state_mutex_);
        state_.seat_crops[s] = std::move(*crop);
    }
}

std::optional<Decimal> ActionRecorder::recorder_pot_amount() {
    std::optional<CapturedFrame> crop;
    {
        std::lock_guard lock(state_mutex_);
        crop = state_.pot_crop;
    }
    if (!crop) return std::nullopt;
    AmountReading r = read_amount(*crop, *ocr_engine_, &pot_cache_, std::nullopt);
    if (!r.has_digit || !r.sure) return std::nullopt;
    return whole_units(r.amount);
}

std::optional<Decimal> ActionRecorder::recorder_seat_bet(uint32_t seat) {
    std::optional<CapturedFrame> crop;
    {
        std::lock_guard lock(state_mutex_);
        if (auto it = state_.seat_crops.find(seat); it != state_.seat_crops.end()) crop = it->second;
    }
    if (!crop) return Decimal(0);
    auto cache = seat_caches_.find(seat);
    AmountReading r = read_amount(*crop, *ocr_engine_, cache == seat_caches_.end() ? nullptr : cache->second.get(),
                                  std::nullopt);
    const Decimal value = whole_units(r.amount);
    print_line("Seat " + std::to_string(seat) + " OCR: '" + r.text + "' -> " + value.to_string() +
               (r.sure ? "" : " (unsure)"));
    if (!r.sure) return std::nullopt;
    return value;
}

}  // namespace vm
