#pragma once

#include "app/app_handle.h"
#include "app/app_state.h"
#include "hud/table_config/layout_state.h"
#include "store/kv_store.h"

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vm::test {

class RecordingSink : public EventSink {
public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        events.emplace_back(std::string(name), payload);
    }
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

// An app-data folder of its own under the temporary folder, removed at the
// end; the application state is registered only when a test asks for it.
class FakeAppHandle : public AppHandle {
public:
    FakeAppHandle() : FakeAppHandle(fresh_folder()) {}
    explicit FakeAppHandle(std::filesystem::path data_dir, bool owns = true)
        : data_dir_(std::move(data_dir)), owns_(owns), stores_(data_dir_) {}
    ~FakeAppHandle() override {
        if (owns_) {
            std::error_code ec;
            std::filesystem::remove_all(data_dir_, ec);
        }
    }

    EventSink& events() override { return sink; }
    Result<std::filesystem::path> app_data_dir() override { return data_dir_; }
    Result<std::filesystem::path> resource_dir() override { return data_dir_; }
    KvStores& stores() override { return stores_; }
    AppState* state() override { return state_.get(); }
    void run_on_main_thread(std::function<void()> job) override { job(); }

    // Registers the state with the given in-memory layout.
    LayoutState& register_state(PositionsConfig layout) {
        state_ = std::make_unique<AppState>();
        state_->positions_config = std::make_shared<LayoutState>(std::move(layout));
        return *state_->positions_config;
    }

    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::filesystem::path hud_config_path() const { return data_dir_ / "hud-config.json"; }

    RecordingSink sink;

private:
    static std::filesystem::path fresh_folder() {
        std::random_device rd;
        auto p = std::filesystem::temp_directory_path() /
                 ("vm_table_config_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(p);
        return p;
    }

    std::filesystem::path data_dir_;
    bool owns_;
    KvStores stores_;
    std::unique_ptr<AppState> state_;
};

}  // namespace vm::test
