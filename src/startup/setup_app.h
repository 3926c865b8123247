#pragma once

#include "core/app_handle.h"
#include "core/app_state.h"
#include "hud/table_config/layout_records.h"
#include "util/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vm {

class OcrEngine;
class WindowMonitor;

// The calls into the other subsystems that start-up makes, one per step, so
// that tests can make each of them fail. default_setup_steps() gives the
// program's own.
struct SetupSteps {
    std::function<void()> request_borderless_access;
    std::function<Result<void>(const std::filesystem::path& resource_dir)> load_config;
    std::function<Result<std::shared_ptr<OcrEngine>>(const std::string& data_path)> init_ocr_engine;
    std::function<PositionsConfig(AppHandle& app)> load_positions_config;
    // Opens the database, applies the pending migrations and closes it again.
    std::function<Result<void>(AppHandle& app)> prepare_database;
    // Starts the database's quick check beside the program; start-up does
    // not wait for it. Left empty, no check runs.
    std::function<void(AppHandle& app)> check_database;
    std::function<std::shared_ptr<WindowMonitor>(AppHandle& app, std::shared_ptr<OcrEngine> engine)> make_window_monitor;
};
SetupSteps default_setup_steps();

// Takes the application state for the rest of the process.
using ManageState = std::function<void(std::unique_ptr<AppState>)>;

// The setup hook: runs once on the main thread before any command is served
// and prints its progress lines. A failure's text is the whole line that
// ends the program on standard error.
Result<void> setup_app(AppHandle& app, const SetupSteps& steps, const ManageState& manage_state);

// How the shell reports an error that the setup hook returned.
std::string setup_hook_failure(std::string_view error);

// The path as text, bytes that are not UTF-8 replaced, and without the
// long-path prefix of Windows.
std::string normalized_path_text(const std::filesystem::path& path);

}  // namespace vm
