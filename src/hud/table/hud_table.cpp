#include "hud/table/hud_table.h"

#include "core/app_state.h"
#include "core/window_host.h"
#include "data/connection.h"
#include "data/stats.h"
#include "hud/table/hud_threads.h"
#include "hud/table/ocr_caller.h"
#include "hud/table/overlay_windows.h"
#include "hud/table_config/layout_store.h"
#include "ocr/preprocess.h"
#include "util/report.h"
#include "util/saturate.h"
#include "util/shutdown.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

Json point_payload(double x, double y) { return Json{{"positionX", number(x)}, {"positionY", number(y)}}; }

Json rect_payload(double x, double y, double width, double height) {
    return Json{{"positionX", number(x)},
                {"positionY", number(y)},
                {"elementWidth", number(width)},
                {"elementHeight", number(height)}};
}

Json stats_payload(const PlayerStats& s) {
    return Json{{"vpip", number(s.vpip)}, {"pfr", number(s.pfr)}, {"threeBet", number(s.three_bet)}};
}

std::string player_name_from_ocr_text(std::string_view text, LinePlace place) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (pieces.size() < 2) return place == LinePlace::upper ? std::string(trim(text)) : std::string();
    return std::string(trim(pieces[pieces.size() - 2]));
}

// ---- creation ---------------------------------------------------------------

HudTable::HudTable(Params p, Rect rect, std::shared_ptr<LayoutState> layout)
    : app_(*p.app),
      ocr_engine_(std::move(p.ocr_engine)),
      platform_(std::move(p.platform)),
      window_id_(p.window_id),
      process_id_(p.process_id),
      generation_(p.generation),
      title_(std::move(p.title)),
      label_("hud_" + std::to_string(p.window_id)),
      resolver_(PositionResolver{std::string(table_type_name(TableType::six_max_ring)), std::move(layout),
                                 rect.width, rect.height}),
      rect_(rect) {
    for (uint32_t s = 0; s < seats_; ++s) name_caches_.push_back(std::make_unique<NameBoxCache>());
    seat_memory_.resize(seats_);
    last_names_.resize(seats_);
}

Result<std::shared_ptr<HudTable>> HudTable::create(Params p) {
    using R = Result<std::shared_ptr<HudTable>>;
    AppHandle& app = *p.app;
    WindowHost* host = app.windows();
    if (!host) return R::failure("The shell has no windows");
    const std::string label = "hud_" + std::to_string(p.window_id);
    const std::vector<std::string> labels{label, bet_size_label(label), rng_label(label), pot_odds_label(label)};
    // Window identifiers come back with the next client: what an earlier
    // table left under these labels goes first.
    for (const auto& l : labels)
        if (host->has_window(l)) host->remove_window_now(l);
    auto teardown = [&] {
        for (const auto& l : labels)
            if (host->has_window(l)) host->remove_window_now(l);
    };

    auto info = find_window_info(*p.platform, p.window_id, p.generation);
    if (!info) return R::failure(info.error());
    const Rect rect{double(info->x), double(info->y), double(info->width), double(info->height)};

    if (auto made = create_hud_window(app, label, rect.x, rect.y, rect.width, rect.height); !made)
        return R::failure(made.error());

    std::shared_ptr<LayoutState> layout = app.state() ? app.state()->positions_config : nullptr;
    auto table = std::make_shared<HudTable>(p, rect, layout);
    table->hidden_ = info->minimised;
    table->frame_ = info->frame;

    if (load_overlay_settings(app).bet_size_enabled) {
        const PixelArea point = table->resolver_.value.resolve_bet_size_point();
        if (auto made = create_bet_size_overlay(app, bet_size_label(label), rect.x + point.x, rect.y + point.y); made)
            table->bet_size_window_ = true;
        else
            report_line(made.error());
    }

    auto capture = create_capture_engine(p.window_id, p.process_id, p.platform->capture);
    if (!capture) {
        teardown();
        return R::failure(capture.error());
    }
    table->capture_ = *capture;

    ActionRecorder::Params rp;
    rp.seats = table->seats_;
    rp.table_type = table->table_type_;
    rp.width = rect.width;
    rp.height = rect.height;
    rp.x = rect.x;
    rp.y = rect.y;
    rp.app = &app;
    rp.ocr_engine = table->ocr_engine_;
    rp.capture = table->capture_;
    rp.label = label;
    rp.positions = layout;
    rp.platform = p.platform;
    rp.window_id = p.window_id;
    rp.start_thread = p.start_threads;
    auto recorder = ActionRecorder::create(rp);
    if (!recorder) {
        teardown();
        return R::failure(recorder.error());
    }
    table->recorder_ = *recorder;
    table->recorder_->start();
    return table;
}

// ---- life ---------------------------------------------------------------------

void HudTable::start() {
    {
        std::lock_guard lock(running_mutex_);
        if (running_) return;
        running_ = true;
    }
    std::shared_ptr<HudTable> self = shared_from_this();
    if (auto started = start_hud_thread("wrk-" + std::to_string(window_id_), [self] { self->worker_loop(); });
        !started) {
        report_line(started.error());
        std::lock_guard lock(running_mutex_);
        running_ = false;
    }
}

void HudTable::stop() {
    {
        std::lock_guard lock(running_mutex_);
        running_ = false;
    }
    if (recorder_) recorder_->stop();
}

bool HudTable::is_running() const {
    std::lock_guard lock(running_mutex_);
    return running_;
}

HudTable::Rect HudTable::rect() const {
    std::lock_guard lock(geometry_mutex_);
    return rect_;
}

bool HudTable::hidden() const {
    std::lock_guard lock(geometry_mutex_);
    return hidden_;
}

bool HudTable::has_bet_size_window() const {
    std::lock_guard lock(geometry_mutex_);
    return bet_size_window_;
}

bool HudTable::click_through() const {
    std::lock_guard lock(geometry_mutex_);
    return click_through_;
}

std::pair<double, double> HudTable::resolver_size() const {
    std::shared_lock lock(resolver_.mutex);
    return {resolver_.value.window_width, resolver_.value.window_height};
}

std::vector<std::string> HudTable::window_labels() const {
    return {label_, bet_size_label(label_), rng_label(label_), pot_odds_label(label_)};
}

void HudTable::destroy_windows() {
    WindowHost* host = app_.windows();
    if (!host) return;
    for (const auto& l : window_labels()) host->destroy_window(l);
}

void HudTable::raise_windows() {
    WindowHost* host = app_.windows();
    if (!host) return;
    std::vector<std::string> labels{label_};
    if (has_bet_size_window()) labels.push_back(bet_size_label(label_));
    if (recorder_)
        for (auto& l : recorder_->overlay_labels()) labels.push_back(l);
    for (const auto& l : labels) host->raise_window(l);
}

// ---- following the window -----------------------------------------------------

Result<platform::WindowInfo> HudTable::own_window_info() {
    std::lock_guard lock(follow_mutex_);
    if (!follow_list_ && platform_->window_list) {
        if (auto list = platform_->window_list()) follow_list_ = std::move(*list);
    }
    if (!follow_list_) return find_window_info(*platform_, window_id_);
    auto info = find_window_info(*follow_list_, window_id_);
    // A connection that failed is made anew at the next pass.
    if (!info) follow_list_.reset();
    return info;
}

Result<void> HudTable::sync_with_window() {
    auto info = own_window_info();
    if (!info) return Result<void>::failure(info.error());
    return follow(std::move(*info));
}

Result<void> HudTable::follow(platform::WindowInfo info) {
    // A window manager that re-parents its clients (at its start or
    // restart) or maps a new one shows a table unmapped for a moment: the
    // overlays leave only with a table still hidden at a second look.
    if (info.minimised && !hidden()) {
        const auto wait = platform_->timing.hide_confirmation;
        if (platform_->pause)
            platform_->pause(wait);
        else
            std::this_thread::sleep_for(wait);
        auto again = own_window_info();
        if (!again) return Result<void>::failure(again.error());
        info = std::move(*again);
    }
    const Rect now{double(info.x), double(info.y), double(info.width), double(info.height)};
    Rect before;
    bool bet_size = false;
    bool new_frame = false, unchanged = false;
    {
        std::lock_guard lock(geometry_mutex_);
        before = rect_;
        hidden_ = info.minimised;
        new_frame = info.frame != 0 && frame_ != 0 && info.frame != frame_;
        if (info.frame != 0) frame_ = info.frame;
        unchanged = before == now;
        if (!unchanged) rect_ = now;
        bet_size = bet_size_window_;
    }
    // A window manager that starts or restarts puts the table in a new
    // frame, stacked over the HUD: the overlays go over it again.
    if (new_frame) {
        std::weak_ptr<HudTable> weak = weak_from_this();
        app_.run_on_main_thread([weak] {
            if (auto t = weak.lock()) t->raise_windows();
        });
    }
    if (unchanged) return Ok{};
    if (before.width != now.width || before.height != now.height) {
        std::unique_lock lock(resolver_.mutex);
        resolver_.value.window_width = now.width;
        resolver_.value.window_height = now.height;
    }
    WindowHost* host = app_.windows();
    if (!host) return Result<void>::failure("The shell has no windows");
    if (auto r = host->set_position(label_, now.x, now.y); !r) return r;
    if (auto r = host->set_size(label_, now.width, now.height); !r) return r;
    PixelArea point;
    {
        std::shared_lock lock(resolver_.mutex);
        point = resolver_.value.resolve_bet_size_point();
    }
    if (bet_size) (void)host->set_position(bet_size_label(label_), now.x + point.x, now.y + point.y);
    if (recorder_) {
        if (auto r = recorder_->move_rng_overlay(now.x, now.y, now.width, now.height); !r) return r;
        if (auto r = recorder_->move_pot_odds_overlay(now.x, now.y, now.width, now.height); !r) return r;
    }
    emit_positions();
    return Ok{};
}

// ---- events -------------------------------------------------------------------

void HudTable::emit_positions() {
    std::vector<std::pair<std::string, Json>> events;
    {
        std::shared_lock lock(resolver_.mutex);
        const PositionResolver& r = resolver_.value;
        const double w = r.window_width, h = r.window_height;
        for (uint32_t s = 0; s < seats_; ++s) {
            const TablePosition p = r.resolve_table_position(s);
            const auto& n = p.player_name_positions;
            const auto& b = p.player_bet_positions;
            Json seat{{"hud", point_payload(p.hud.x_position * w, p.hud.y_position * h)},
                      {"playerName", rect_payload(n.x_position * w, n.y_position * h, n.width * w, n.height * h)},
                      {"playerBet", rect_payload(b.x_position * w, b.y_position * h, b.width * w, b.height * h)},
                      {"betHistory", point_payload(p.bet_history_positions.x_position * w,
                                                   p.bet_history_positions.y_position * h)}};
            events.emplace_back(label_ + "_" + std::to_string(s) + "_positions", std::move(seat));
        }
        const PixelArea pot = r.resolve_pot_area();
        events.emplace_back(label_ + "_pot_positions", rect_payload(pot.x, pot.y, pot.width, pot.height));
        const PixelArea bet_size = r.resolve_bet_size_point();
        events.emplace_back(label_ + "_bet_size_positions", point_payload(bet_size.x, bet_size.y));
        const PixelPoint input = r.resolve_bet_input_point();
        events.emplace_back(label_ + "_bet_input_positions", point_payload(input.x, input.y));
        const PixelArea rng = r.resolve_rng_point();
        events.emplace_back(label_ + "_rng_positions", point_payload(rng.x, rng.y));
        const PixelArea odds = r.resolve_pot_odds_point();
        events.emplace_back(label_ + "_pot_odds_positions", point_payload(odds.x, odds.y));
    }
    for (auto& [name, payload] : events) app_.events().emit(name, payload);
}

void HudTable::emit_stats(const PlayerStats& stats, uint32_t seat) {
    app_.events().emit(label_ + "_" + std::to_string(seat) + "_stats", stats_payload(stats));
}

// ---- position mode ------------------------------------------------------------

void HudTable::toggle_click_through() {
    WindowHost* host = app_.windows();
    bool c = true;
    {
        std::lock_guard lock(geometry_mutex_);
        c = click_through_;
    }
    if (host) (void)host->set_click_through(label_, !c);
    print_line(std::string("Toggle click through mode: ") + (c ? "true" : "false"));
    app_.events().emit(label_ + "_click_through_mode", Json(c));
    if (c) {
        bool had = false;
        {
            std::lock_guard lock(geometry_mutex_);
            had = bet_size_window_;
            bet_size_window_ = false;
        }
        if (had && host) host->destroy_window(bet_size_label(label_));
        if (recorder_) recorder_->close_overlays();
    } else {
        if (load_overlay_settings(app_).bet_size_enabled) {
            PixelArea point;
            {
                std::shared_lock lock(resolver_.mutex);
                point = resolver_.value.resolve_bet_size_point();
            }
            const Rect r = rect();
            auto made = create_bet_size_overlay(app_, bet_size_label(label_), r.x + point.x, r.y + point.y);
            if (made) {
                std::lock_guard lock(geometry_mutex_);
                bet_size_window_ = true;
            } else {
                report_line(made.error());
            }
        }
        if (recorder_) {
            recorder_->recreate_rng_overlay();
            recorder_->recreate_pot_odds_overlay();
        }
    }
    std::lock_guard lock(geometry_mutex_);
    click_through_ = !c;
}

void HudTable::emit_click_through_mode() {
    app_.events().emit(label_ + "_click_through_mode", Json(!click_through()));
}

// ---- the worker ---------------------------------------------------------------

void HudTable::process_frame(sql::Connection* db, const CapturedFrame& frame) {
    struct Box {
        uint32_t x, y, w, h;
    };
    std::vector<Box> boxes;
    double width = 0, height = 0;
    {
        std::shared_lock lock(resolver_.mutex);
        const PositionResolver& r = resolver_.value;
        width = r.window_width;
        height = r.window_height;
        for (uint32_t s = 0; s < seats_; ++s) {
            const PixelArea a = r.scale(r.resolve_table_position(s).player_name_positions);
            boxes.push_back({saturate_to_u32(a.x), saturate_to_u32(a.y), saturate_to_u32(a.width),
                             saturate_to_u32(a.height)});
        }
    }
    // Areas of another window size would cut the wrong places.
    if (frame.width != saturate_to_u32(width) || frame.height != saturate_to_u32(height)) return;
    const uint64_t hand = recorder_ ? recorder_->hands_begun() : 0;
    for (uint32_t s = 0; s < seats_; ++s) {
        const Box& b = boxes[s];
        const CapturedFrame crop = crop_region(frame, b.x, b.y, b.w, b.h);
        auto read = name_caches_[s]->read(crop, [&] {
            return ocr_engine_->read_name_in_region(crop, 0, 0, crop.width, crop.height);
        });
        std::string name = read ? player_name_from_ocr_text(read->text, read->place) : std::string();
        SeatMemory& kept = seat_memory_[s];
        if (!name.empty() && read->confidence > kNameSureConfidence) {
            kept = {name, hand};
        } else if (!kept.name.empty() && kept.hand == hand) {
            // Folded, sitting out or hidden for a moment: the same player
            // until the pot falls.
            name = kept.name;
        } else {
            kept = {};
        }
        last_names_[s] = name;
        if (!db) continue;
        emit_stats(player_stats(*db, name), s);
    }
}

void HudTable::worker_pass() {
    (void)sync_with_window();
    if (shutdown_requested()) return;
    if (!capture_) return;
    auto frame = capture_shared_frame(*capture_);
    if (!frame || shutdown_requested()) return;
    auto db = establish_connection(app_);
    if (!db) {
        if (!database_reported_) report_line("HUD statistics of " + label_ + ": " + db.error());
        database_reported_ = true;
        return;
    }
    database_reported_ = false;
    process_frame(&*db, **frame);
}

void HudTable::worker_loop() {
    for (;;) {
        if (shutdown_requested()) return;
        {
            std::lock_guard lock(running_mutex_);
            if (!running_) return;
        }
        if (shutdown_requested()) return;
        try {
            OcrCallerScope who("worker");
            worker_pass();
        } catch (const std::exception& e) {
            report_line("Worker pass of " + label_ + " failed: " + e.what());
        }
        worker_pause();
    }
}

// Whether the table was hidden or shown since the last look, followed now.
void HudTable::look_at_visibility() {
    if (shutdown_requested() || !is_running()) return;
    try {
        if (auto info = own_window_info(); info && info->minimised != hidden()) (void)follow(std::move(*info));
    } catch (const std::exception& e) {
        report_line("Worker pass of " + label_ + " failed: " + e.what());
    }
}

// The worker looks whether its table was hidden or shown about every half
// second: at the pass, right after it (its reading may take a while) and
// half-way through the pause. A workspace switch is followed within about a
// second, the hide's second look included, not only at the next pass.
void HudTable::worker_pause() {
    const auto whole = platform_->timing.worker_pause;
    const auto half = whole / 2;
    look_at_visibility();
    std::this_thread::sleep_for(half);
    look_at_visibility();
    std::this_thread::sleep_for(whole - half);
}

}  // namespace vm
