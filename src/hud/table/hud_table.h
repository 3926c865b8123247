#pragma once

#include "core/app_handle.h"
#include "hud/table/action_recorder.h"
#include "hud/table/hud_platform.h"
#include "hud/table/ocr_box_cache.h"
#include "hud/table/position_resolver.h"
#include "hud/table_config/layout_records.h"
#include "ocr/ocr_engine.h"
#include "screen_reader/capture_engine.h"
#include "util/ranked_mutex.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm::sql {
class Connection;
}

namespace vm {

struct PlayerStats;

// One poker table the window monitor found: its window, the HUD window laid
// over it with the small windows, its capture, recorder and resolver, and its
// worker. Held in shared ownership: the monitor's list, the worker thread and
// the commands share one record, so the rectangle the worker follows is the
// one position mode and the position saves see.
class HudTable : public std::enable_shared_from_this<HudTable> {
public:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };

    struct Params {
        AppHandle* app = nullptr;
        std::shared_ptr<OcrEngine> ocr_engine;
        std::shared_ptr<const HudPlatform> platform;
        uint32_t window_id = 0;
        uint32_t process_id = 0;
        uint64_t generation = 0;  // of the window as the monitor found it
        std::string title;
        bool start_threads = true;  // unit tests drive the passes themselves
    };

    // On the main thread: removes windows left under the table's labels,
    // then builds the HUD window, the bet-size window (if enabled), the
    // capture, the recorder (recording) and its small windows. The worker is
    // not started. On a failure whatever was built is gone again.
    static Result<std::shared_ptr<HudTable>> create(Params params);
    HudTable(Params params, Rect rect, std::shared_ptr<LayoutState> layout);

    // Starts the worker unless it runs.
    void start();
    // Stops the worker and the recorder; closes no window.
    void stop();
    bool is_running() const;

    // Follows the table window's move or resize (HUD window, small windows,
    // resolvers, position events). Fails when the window is no longer listed
    // or a window could not be moved. A table hidden as a minimised one is
    // followed to the minimised position (off every screen) once a second
    // look, a moment later, finds it still hidden; shown again, at once. A
    // table put in a new frame has the overlays raised over it again.
    Result<void> sync_with_window();
    // Whether the overlays are off the screen with a hidden table.
    bool hidden() const;
    // All position events of the table, in pixels of the resolver's size.
    void emit_positions();
    // Main thread: one table's switch between normal use and position mode.
    void toggle_click_through();
    // Main thread: tells the page whether position mode is on.
    void emit_click_through_mode();
    bool click_through() const;

    // One pass of the worker: follow the window, capture, names, statistics.
    void worker_pass();
    // The six seats' names read from the frame and their statistics sent;
    // `db` may be null (no statistics: nothing is sent).
    void process_frame(sql::Connection* db, const CapturedFrame& frame);
    void emit_stats(const PlayerStats& stats, uint32_t seat);
    // The names the last pass looked up, seat by seat (the worker's own).
    const std::vector<std::string>& last_names() const { return last_names_; }

    // The four windows' labels: HUD, bet size, random number, pot odds.
    std::vector<std::string> window_labels() const;
    // Asks the shell to destroy all four (queued, never waited for).
    void destroy_windows();
    // Puts the HUD window and the small windows above the table again.
    void raise_windows();

    const std::string& label() const { return label_; }
    const std::string& title() const { return title_; }
    uint32_t window_id() const { return window_id_; }
    uint32_t process_id() const { return process_id_; }
    // Which window bore the id when the table was found (0: not known).
    uint64_t generation() const { return generation_; }
    uint32_t seats() const { return seats_; }
    TableType table_type() const { return table_type_; }
    Rect rect() const;
    bool has_bet_size_window() const;
    // The window size the table's resolver holds: what the position events
    // and the HUD page's pixels were computed from.
    std::pair<double, double> resolver_size() const;

    AppHandle& app() const { return app_; }
    const HudPlatform& platform() const { return *platform_; }
    SharedResolver& resolver() { return resolver_; }
    const std::shared_ptr<ActionRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<CaptureEngine>& capture() const { return capture_; }

private:
    void worker_loop();
    void worker_pause();
    void look_at_visibility();
    Result<platform::WindowInfo> own_window_info();
    Result<void> follow(platform::WindowInfo info);

    AppHandle& app_;
    std::shared_ptr<OcrEngine> ocr_engine_;
    std::shared_ptr<const HudPlatform> platform_;
    uint32_t window_id_;
    uint32_t process_id_;
    uint64_t generation_;
    std::string title_;
    std::string label_;
    uint32_t seats_ = 6;
    TableType table_type_ = TableType::six_max_ring;

    std::shared_ptr<CaptureEngine> capture_;
    std::shared_ptr<ActionRecorder> recorder_;
    SharedResolver resolver_;

    mutable RankedMutex running_mutex_{LockRank::inner};
    bool running_ = false;
    // The rectangle, whether it is a hidden table's, the table's frame, the
    // bet-size window slot and the click-through flag.
    mutable RankedMutex geometry_mutex_{LockRank::inner};
    Rect rect_;
    bool hidden_ = false;  // rect_ is the minimised position of a hidden table
    uint32_t frame_ = 0;   // what holds the table window on the desktop, as last seen
    bool bet_size_window_ = false;
    bool click_through_ = true;

    // The window list the table follows its window with, kept with its
    // display connection: opening one each second costs more than the look-up.
    RankedMutex follow_mutex_{LockRank::leaf};
    std::unique_ptr<platform::WindowList> follow_list_;

    std::vector<std::unique_ptr<NameBoxCache>> name_caches_;
    bool database_reported_ = false;  // the worker thread's own
    // Per seat, the worker's own: the name last read surely, and the hand
    // (the recorder's count of hands begun) it was read in. A plate that is
    // dimmed, hidden or unsure for a moment keeps its name until the next
    // hand begins.
    struct SeatMemory {
        std::string name;
        uint64_t hand = 0;
    };
    std::vector<SeatMemory> seat_memory_;
    std::vector<std::string> last_names_;
};

// A name read no surer than this (the recogniser's mean confidence) does
// not replace the name a seat read surely within the hand.
inline constexpr int kNameSureConfidence = 10;

// The name from the OCR text of a name area. A text of one line is the name
// where it stood in the upper part of the box (where the name stands) and
// the stack where it stood in the lower part (no name); any other text gives
// the line before the last one. Trimmed; the empty text gives no name.
std::string player_name_from_ocr_text(std::string_view text, LinePlace place = LinePlace::upper);

// Position payloads, keys in their order; a value that is not finite is null.
nlohmann::ordered_json point_payload(double x, double y);
nlohmann::ordered_json rect_payload(double x, double y, double width, double height);
nlohmann::ordered_json stats_payload(const PlayerStats& stats);

}  // namespace vm
