#include "hud/table/overlay_windows.h"

#include "core/window_host.h"

#include <mutex>

namespace vm {
namespace {

Result<void> build(AppHandle& app, const WindowSpec& spec, const char* failure) {
    WindowHost* host = app.windows();
    if (!host) return Result<void>::failure(failure);
    if (host->has_window(spec.label)) host->remove_window_now(spec.label);
    if (auto made = host->create_window(spec); !made) return Result<void>::failure(std::string(failure) + ": " + made.error());
    return Ok{};
}

}  // namespace

std::string bet_size_label(std::string_view hud_label) { return std::string(hud_label) + "_bet_size"; }
std::string rng_label(std::string_view hud_label) { return std::string(hud_label) + "_rng"; }
std::string pot_odds_label(std::string_view hud_label) { return std::string(hud_label) + "_pot_odds"; }

Result<void> create_hud_window(AppHandle& app, const std::string& label, double x, double y, double width,
                               double height) {
    WindowSpec spec = overlay_window(label, "/hud/", x, y, width, height);
    // The mouse passes through to the table from the start.
    spec.click_through = true;
    // Over the whole table: without a compositing manager its clear pixels
    // would hide the table.
    spec.drawn_only = true;
    return build(app, spec, "failed to build hud window");
}

Result<void> create_bet_size_overlay(AppHandle& app, const std::string& label, double x, double y) {
    return build(app, overlay_window(label, "/betSize/", x, y, 150, 100), "failed to build bet size overlay window");
}

Result<void> create_pot_odds_overlay(AppHandle& app, const std::string& label, double x, double y) {
    return build(app, overlay_window(label, "/potOdds/", x, y, 66, 50), "failed to build pot odds overlay window");
}

Result<void> create_rng_overlay(AppHandle& app, const std::string& label, double x, double y) {
    return build(app, overlay_window(label, "/rng/", x, y, 50, 50), "failed to build rng overlay window");
}

Result<void> OverlayWindow::set_position(AppHandle& app, double x, double y, std::pair<double, double> offset) {
    std::lock_guard lock(mutex_);
    WindowHost* host = app.windows();
    if (!host) return Result<void>::failure("no window host");
    return host->set_position(label_, x + offset.first, y + offset.second);
}

void OverlayWindow::close(AppHandle& app) {
    std::lock_guard lock(mutex_);
    if (WindowHost* host = app.windows()) host->destroy_window(label_);
}

Result<void> OverlayWindow::rebuild(const std::function<Result<void>()>& build_window) {
    std::lock_guard lock(mutex_);
    return build_window();
}

Result<platform::WindowInfo> find_window_info(platform::WindowList& list, uint32_t window_id, uint64_t generation) {
    using R = Result<platform::WindowInfo>;
    const std::string gone = "Table window " + std::to_string(window_id) + " is no longer open";
    auto window = list.find_window(window_id);
    if (!window || !*window) return R::failure(gone);
    if (generation != 0 && (*window)->generation != generation) return R::failure(gone);
    return std::move(**window);
}

Result<platform::WindowInfo> find_window_info(const HudPlatform& platform, uint32_t window_id, uint64_t generation) {
    using R = Result<platform::WindowInfo>;
    const std::string gone = "Table window " + std::to_string(window_id) + " is no longer open";
    if (!platform.window_list) return R::failure(gone);
    auto list = platform.window_list();
    if (!list) return R::failure(gone);
    return find_window_info(**list, window_id, generation);
}

}  // namespace vm
