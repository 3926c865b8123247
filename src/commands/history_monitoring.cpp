#include "commands/history_monitoring.h"

#include "core/app_handle.h"
#include "core/app_state.h"
#include "auth/protected_command.h"
#include "commands/command_args.h"
#include "data/connection.h"
#include "hand_reader/hand_reader.h"
#include "import/hand_history_monitor.h"
#include "store/kv_store.h"

#include <mutex>
#include <utility>

namespace vm {

using Json = nlohmann::ordered_json;

HistoryMonitorFactory system_history_monitor_factory() {
    return [](AppHandle& app, std::vector<std::string> folders,
              std::optional<std::chrono::system_clock::time_point> resume_from) {
        return std::make_shared<HandHistoryMonitor>(app, std::move(folders), resume_from);
    };
}

Result<std::vector<std::string>> history_folders(AppHandle& app) {
    using R = Result<std::vector<std::string>>;
    auto store = app.stores().open(kHistoryFolderStore);
    if (!store) return R::failure("Failed to get store: " + store.error());
    std::optional<nlohmann::json> value = (*store)->get(kHistoryFolderKey);
    if (!value) return std::vector<std::string>{};
    auto folders = read_text_list(Json(*value));
    if (!folders) return R::failure("Failed to parse handHistoryFolderPaths: " + folders.error());
    for (const auto& f : *folders) {
        if (f.find('\0') != std::string::npos) return R::failure(invalid_path_text(f));
    }
    return std::move(*folders);
}

Result<Json> start_hand_history_monitoring(AppHandle& app, AppState& state, std::string_view token,
                                           const HistoryMonitorFactory& make_monitor) {
    if (auto gate = authorize_protected_command(token, CommandAccess::view_analytics); !gate) {
        return Result<Json>::failure(gate.error());
    }
    auto folders = history_folders(app);
    if (!folders) return Result<Json>::failure(folders.error());

    std::lock_guard lock(state.history_monitor_mutex);
    // A running monitor hands over its last scan, so the files it has not
    // looked at yet are not skipped by the one that replaces it. After a
    // stop nothing was watched: the new monitor starts from now.
    std::optional<std::chrono::system_clock::time_point> resume_from;
    if (state.history_monitor && state.history_monitor->running()) resume_from = state.history_monitor->last_scan();

    std::shared_ptr<HandHistoryMonitor> next = make_monitor(app, std::move(*folders), resume_from);
    // Started before the old one is stopped: when no thread can be made,
    // the old monitor keeps watching.
    if (auto started = next->start(); !started) return Result<Json>::failure(started.error());
    if (state.history_monitor) state.history_monitor->stop();
    state.history_monitor = std::move(next);
    return Json(nullptr);
}

Result<Json> stop_hand_history_monitoring(AppState& state, std::string_view token) {
    if (auto gate = authorize_protected_command(token, CommandAccess::view_analytics); !gate) {
        return Result<Json>::failure(gate.error());
    }
    std::lock_guard lock(state.history_monitor_mutex);
    if (!state.history_monitor) return Result<Json>::failure("Hand history monitor not initialized");
    state.history_monitor->stop();
    return Json(nullptr);
}

}  // namespace vm
