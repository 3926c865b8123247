#include "startup/close_handling.h"
#include "startup/setup_app.h"
#include "hud/table_config/layout_state.h"
#include "hud/window_monitor/window_monitor.h"
#include "store/kv_store.h"
#include "util/shutdown.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace vm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class NullSink : public EventSink {
public:
    void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

class FakeHandle : public AppHandle {
public:
    explicit FakeHandle(const fs::path& root)
        : app_data(root / "data" / "app"), resources(root / "res"), stores_(root / "data" / "app") {}

    EventSink& events() override { return sink_; }
    Result<fs::path> app_data_dir() override { return app_data; }
    Result<fs::path> resource_dir() override { return resources; }
    KvStores& stores() override { return stores_; }
    AppState* state() override { return state_.get(); }
    void run_on_main_thread(std::function<void()> job) override { job(); }

    Result<fs::path> app_data;
    Result<fs::path> resources;
    std::unique_ptr<AppState> state_;

private:
    NullSink sink_;
    KvStores stores_;
};

// Records which steps ran; each can be made to fail.
struct StepLog {
    std::vector<std::string> ran;
    std::string tessdata_given;
};

struct Failures {
    std::string config, ocr, database;
};

SetupSteps fake_steps(StepLog& log, const Failures& fail) {
    SetupSteps s;
    s.request_borderless_access = [&log] { log.ran.push_back("borderless"); };
    s.load_config = [&log, fail](const fs::path&) -> Result<void> {
        log.ran.push_back("config");
        if (!fail.config.empty()) return Result<void>::failure(fail.config);
        return Ok{};
    };
    s.init_ocr_engine = [&log, fail](const std::string& path) -> Result<std::shared_ptr<OcrEngine>> {
        log.ran.push_back("ocr");
        log.tessdata_given = path;
        if (!fail.ocr.empty()) return Result<std::shared_ptr<OcrEngine>>::failure(fail.ocr);
        return std::shared_ptr<OcrEngine>();
    };
    s.load_positions_config = [&log](AppHandle&) {
        log.ran.push_back("layout");
        PositionsConfig config;
        config.tables["marker"] = TableLayout{};
        return config;
    };
    s.prepare_database = [&log, fail](AppHandle&) -> Result<void> {
        log.ran.push_back("database");
        if (!fail.database.empty()) return Result<void>::failure(fail.database);
        return Ok{};
    };
    s.make_window_monitor = [&log](AppHandle& app, std::shared_ptr<OcrEngine> engine) {
        log.ran.push_back("monitor");
        return WindowMonitor::create(app, std::move(engine));
    };
    return s;
}

class SetupApp : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/vm-setup-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "res" / "resources" / "tessdata");
        old_cwd = fs::current_path();
        fs::create_directories(root / "work");
        fs::current_path(root / "work");
        handle = std::make_unique<FakeHandle>(root);
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        fs::remove_all(root);
    }

    Result<void> run(const Failures& fail = {}) {
        testing::internal::CaptureStdout();
        auto result = setup_app(*handle, fake_steps(log, fail), [this](std::unique_ptr<AppState> state) {
            log.ran.push_back("managed");
            handle->state_ = std::move(state);
        });
        out = testing::internal::GetCapturedStdout();
        return result;
    }

    fs::path root, old_cwd;
    std::unique_ptr<FakeHandle> handle;
    StepLog log;
    std::string out;
};

TEST_F(SetupApp, RunsItsStepsInOrderAndPrintsTheirLines) {
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(log.ran, (std::vector<std::string>{"borderless", "config", "ocr", "layout", "managed", "database",
                                                  "monitor"}));
    const std::string res = (root / "res").string();
    const std::string tess = res + "/resources/tessdata";
    EXPECT_EQ(out, "Resource dir: \"" + res + "\"\n"
                   "Config loaded successfully\n"
                   "Tessdata path: \"" + tess + "\"\n"
                   "Setting TESSDATA_PREFIX to: " + tess + "\n"
                   "Initializing Tesseract with normalized path: \"" + tess + "\"\n"
                   "Tesseract initialized successfully!\n"
                   "App data dir ensured at \"" + (root / "data" / "app").string() + "\"\n");
    EXPECT_STREQ(std::getenv("TESSDATA_PREFIX"), tess.c_str());
    EXPECT_TRUE(fs::is_directory(root / "data" / "app"));

    AppState* state = handle->state();
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->monitor, nullptr);
    EXPECT_FALSE(state->monitor->is_running());
    EXPECT_EQ(state->monitor->table_count(), 0u);
    EXPECT_EQ(state->monitor->title_patterns().front(), "NLH");
    EXPECT_EQ(state->history_monitor, nullptr);
    ASSERT_NE(state->positions_config, nullptr);
    EXPECT_TRUE(state->positions_config->config.tables.contains("marker"));
}

TEST_F(SetupApp, FallsBackToTheWorkingFoldersTessdata) {
    fs::remove_all(root / "res" / "resources" / "tessdata");
    fs::create_directories(root / "work" / "resources" / "tessdata");
    ASSERT_TRUE(run().ok());
    EXPECT_NE(out.find("Tessdata path: \"resources/tessdata\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Setting TESSDATA_PREFIX to: resources/tessdata\n"), std::string::npos) << out;
    EXPECT_EQ(log.tessdata_given, "resources/tessdata");
}

TEST_F(SetupApp, EachFailureEndsStartUpWithItsText) {
    const std::string hook = "Failed to setup app: error encountered during setup hook: ";
    struct Case {
        const char* name;
        std::function<void(SetupApp&, Failures&)> arrange;
        std::string text;
        std::string last_step;
    };
    const Case cases[] = {
        {"resource folder", [](SetupApp& t, Failures&) { t.handle->resources = Result<fs::path>::failure("no folder"); },
         hook + "no folder", "borderless"},
        {"configuration", [](SetupApp&, Failures& f) { f.config = "Failed to parse config: missing field `x`"; },
         hook + "Failed to parse config: missing field `x`", "config"},
        {"language data", [](SetupApp& t, Failures&) { fs::remove_all(t.root / "res" / "resources" / "tessdata"); },
         hook + "Tessdata directory not found: \"resources/tessdata\"", "config"},
        {"OCR engine", [](SetupApp&, Failures& f) { f.ocr = "Failed to initialize Tesseract"; },
         hook + "Failed to initialize Tesseract: Failed to initialize Tesseract", "ocr"},
        {"app-data folder", [](SetupApp& t, Failures&) { t.handle->app_data = Result<fs::path>::failure("no home"); },
         "Failed to get app data dir: no home", "ocr"},
        {"app-data creation",
         [](SetupApp& t, Failures&) {
             std::ofstream(t.root / "data") << "a file";
         },
         "Failed to create app data dir: Not a directory", "ocr"},
        {"database", [](SetupApp&, Failures& f) { f.database = "Failed to run migrations"; }, "Failed to run migrations",
         "database"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        log = {};
        Failures fail;
        c.arrange(*this, fail);
        auto result = run(fail);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.text) << c.name;
        ASSERT_FALSE(log.ran.empty());
        EXPECT_EQ(log.ran.back(), c.last_step) << c.name;
    }
}

TEST(NormalizedPathText, DropsTheLongPathPrefixAndReplacesBrokenText) {
    EXPECT_EQ(normalized_path_text("\\\\?\\C:\\data\\tessdata"), "C:\\data\\tessdata");
    EXPECT_EQ(normalized_path_text("/opt/\\\\?\\x"), "/opt/\\\\?\\x");
    EXPECT_EQ(normalized_path_text("/opt/caf\xC3\xA9"), "/opt/caf\xC3\xA9");
    EXPECT_EQ(normalized_path_text("/opt/\xFF\xC3"), "/opt/\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CloseHandling, OnlyTheMainWindowsCloseRequestEndsTheProcess) {
    std::atomic<int> exits{0};
    std::atomic<int> code{-1};
    const auto exit_request = [&](int c) {
        code = c;
        ++exits;
    };
    for (const char* label : {"hud_1", "hud_1_rng", "Main", "main2"}) {
        WindowEvent event{WindowEventKind::close_requested};
        on_window_event(label, event, exit_request);
        EXPECT_FALSE(event.prevent_close) << label;
    }
    WindowEvent destroyed{WindowEventKind::destroyed};
    on_window_event("main", destroyed, exit_request);
    EXPECT_FALSE(SHUTDOWN_REQUESTED.load());

    const auto asked = std::chrono::steady_clock::now();
    WindowEvent first{WindowEventKind::close_requested};
    on_window_event("main", first, exit_request);
    WindowEvent second{WindowEventKind::close_requested};
    on_window_event("main", second, exit_request);
    EXPECT_TRUE(first.prevent_close);
    EXPECT_TRUE(second.prevent_close);
    EXPECT_TRUE(SHUTDOWN_REQUESTED.load());
    EXPECT_EQ(exits.load(), 0);
    while (exits.load() < 2 && std::chrono::steady_clock::now() - asked < 5s) std::this_thread::sleep_for(10ms);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 500ms);
    EXPECT_EQ(exits.load(), 2);
    EXPECT_EQ(code.load(), 0);
}

}  // namespace
}  // namespace vm
