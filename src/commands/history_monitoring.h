#pragma once

#include "commands/command_services.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vm {

class AppHandle;
struct AppState;

// The store file and key that hold the folders to watch (written by the pages).
inline constexpr std::string_view kHistoryFolderStore = "localStorage.json";
inline constexpr std::string_view kHistoryFolderKey = "handHistoryFolderPaths";

// The folder list as stored: no key is the empty list; anything but an
// array of texts is refused with the reader's description.
Result<std::vector<std::string>> history_folders(AppHandle& app);

// The two commands' bodies, token and permission checked first. A start
// replaces the monitor in the slot with a running one over the folders
// stored now; a failed start leaves the slot and its monitor as they were.
Result<nlohmann::ordered_json> start_hand_history_monitoring(AppHandle& app, AppState& state, std::string_view token,
                                                             const HistoryMonitorFactory& make_monitor);
Result<nlohmann::ordered_json> stop_hand_history_monitoring(AppState& state, std::string_view token);

}  // namespace vm
