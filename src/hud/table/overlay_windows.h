#pragma once

#include "core/app_handle.h"
#include "hud/table/hud_platform.h"
#include "platform/window_list.h"
#include "util/ranked_mutex.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vm {

// The small windows' labels, each the table's HUD label and a suffix.
std::string bet_size_label(std::string_view hud_label);
std::string rng_label(std::string_view hud_label);
std::string pot_odds_label(std::string_view hud_label);

// Built on the main thread, at (x, y) in the shell's logical units. A window
// still holding the label (a destroy not yet carried out, a table left over)
// is removed first, so a new table or a quick second toggle never meets
// "already exists".
Result<void> create_hud_window(AppHandle& app, const std::string& label, double x, double y, double width,
                               double height);
Result<void> create_bet_size_overlay(AppHandle& app, const std::string& label, double x, double y);
Result<void> create_pot_odds_overlay(AppHandle& app, const std::string& label, double x, double y);
Result<void> create_rng_overlay(AppHandle& app, const std::string& label, double x, double y);

// A small window that the recorder keeps: its label, and whether it stands.
// The window itself is the shell's, known by the label.
class OverlayWindow {
public:
    explicit OverlayWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const { return label_; }

    // Moves the window's top-left corner to (x + offset x, y + offset y).
    Result<void> set_position(AppHandle& app, double x, double y, std::pair<double, double> offset);
    // Asks the shell to destroy the window; the record stays for re-creation.
    void close(AppHandle& app);
    // Runs `build` under the window's lock (the re-creation after position mode).
    Result<void> rebuild(const std::function<Result<void>()>& build);

private:
    std::string label_;
    RankedMutex mutex_{LockRank::inner};
};

// The table window's entry in a fresh window list, or "Table window {} is no
// longer open" (also when the list cannot be had, and when another window
// bears the id now: its generation is not the given one, unless that is 0).
Result<platform::WindowInfo> find_window_info(const HudPlatform& platform, uint32_t window_id,
                                              uint64_t generation = 0);
// The same from a list the caller keeps (and its display connection with it).
Result<platform::WindowInfo> find_window_info(platform::WindowList& list, uint32_t window_id,
                                              uint64_t generation = 0);

}  // namespace vm
