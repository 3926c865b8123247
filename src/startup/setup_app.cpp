#include "startup/setup_app.h"

#include "startup/config_file.h"
#include "data/connection.h"
#include "data/integrity.h"
#include "data/migrations.h"
#include "hud/table_config/layout_state.h"
#include "hud/table_config/layout_store.h"
#include "hud/window_monitor/window_monitor.h"
#include "ocr/ocr_engine.h"
#include "screen_reader/capture_engine.h"
#include "util/report.h"
#include "util/utf8.h"

#include <cstdlib>
#include <system_error>
#include <thread>

namespace vm {

namespace fs = std::filesystem;

std::string normalized_path_text(const fs::path& path) {
    const std::string raw = path.string();
    std::string text = replace_invalid_utf8(raw);
    constexpr std::string_view long_path_prefix = "\\\\?\\";
    if (text.starts_with(long_path_prefix)) text.erase(0, long_path_prefix.size());
    return text;
}

std::string setup_hook_failure(std::string_view error) {
    return "Failed to setup app: error encountered during setup hook: " + std::string(error);
}

SetupSteps default_setup_steps() {
    SetupSteps steps;
    steps.request_borderless_access = [] { request_borderless_access(); };
    steps.load_config = [](const fs::path& resource_dir) { return load_config(resource_dir); };
    steps.init_ocr_engine = [](const std::string& data_path) -> Result<std::shared_ptr<OcrEngine>> {
        auto engine = init_ocr_engine(data_path);
        if (!engine) return Result<std::shared_ptr<OcrEngine>>::failure(engine.error());
        return std::shared_ptr<OcrEngine>(std::move(engine.value()));
    };
    steps.load_positions_config = [](AppHandle& app) { return load_positions_config(app); };
    steps.prepare_database = [](AppHandle& app) -> Result<void> {
        auto connection = establish_connection(app);
        if (!connection) return Result<void>::failure(connection.error());
        return run_migrations(connection.value());
    };
    steps.check_database = [](AppHandle& app) {
        if (auto dir = app.app_data_dir()) start_background_quick_check(database_path(*dir));
    };
    steps.make_window_monitor = [](AppHandle& app, std::shared_ptr<OcrEngine> engine) {
        return WindowMonitor::create(app, std::move(engine));
    };
    return steps;
}

Result<void> setup_app(AppHandle& app, const SetupSteps& steps, const ManageState& manage_state) {
    // 1. The capture-access request runs on a thread of its own, and its
    //    answer changes nothing.
    try {
        std::thread request([&] { steps.request_borderless_access(); });
        request.join();
    } catch (const std::system_error& e) {
        return Result<void>::failure(setup_hook_failure(e.what()));
    }

    // 2.
    auto resource_dir = app.resource_dir();
    if (!resource_dir) return Result<void>::failure(setup_hook_failure(resource_dir.error()));
    print_line("Resource dir: " + quoted_path(*resource_dir));

    // 3.
    if (auto loaded = steps.load_config(*resource_dir); !loaded) {
        return Result<void>::failure(setup_hook_failure(loaded.error()));
    }
    print_line("Config loaded successfully");

    // 4.
    fs::path tessdata = *resource_dir / "resources" / "tessdata";
    std::error_code ec;
    if (!fs::exists(tessdata, ec)) tessdata = fs::path("resources") / "tessdata";
    print_line("Tessdata path: " + quoted_path(tessdata));
    if (!fs::exists(tessdata, ec)) {
        return Result<void>::failure(
            setup_hook_failure("Tessdata directory not found: " + quoted_path(tessdata)));
    }

    // 5. and 6.
    const std::string data_path = normalized_path_text(tessdata);
    print_line("Setting TESSDATA_PREFIX to: " + data_path);
    ::setenv("TESSDATA_PREFIX", data_path.c_str(), 1);

    // 7.
    print_line("Initializing Tesseract with normalized path: " + quoted_path(fs::path(data_path)));
    auto engine = steps.init_ocr_engine(data_path);
    if (!engine) {
        return Result<void>::failure(setup_hook_failure("Failed to initialize Tesseract: " + engine.error()));
    }
    print_line("Tesseract initialized successfully!");
    std::shared_ptr<OcrEngine> ocr_engine = std::move(engine.value());

    // 8. These two end the program with their own texts, outside the hook's
    //    error path.
    auto app_data_dir = app.app_data_dir();
    if (!app_data_dir) return Result<void>::failure("Failed to get app data dir: " + app_data_dir.error());
    fs::create_directories(*app_data_dir, ec);
    if (ec) return Result<void>::failure("Failed to create app data dir: " + ec.message());
    print_line("App data dir ensured at " + quoted_path(*app_data_dir));

    // 9. and 10.
    PositionsConfig positions = steps.load_positions_config(app);
    auto state = std::make_unique<AppState>();
    state->ocr_engine = ocr_engine;
    state->positions_config = std::make_shared<LayoutState>(std::move(positions));
    manage_state(std::move(state));

    // 11.
    if (auto prepared = steps.prepare_database(app); !prepared) return Result<void>::failure(prepared.error());
    if (steps.check_database) steps.check_database(app);

    // 12.
    AppState* managed = app.state();
    if (managed) {
        auto monitor = steps.make_window_monitor(app, ocr_engine);
        std::lock_guard lock(managed->monitor_mutex);
        managed->monitor = std::move(monitor);
    }
    return Ok{};
}

}  // namespace vm
