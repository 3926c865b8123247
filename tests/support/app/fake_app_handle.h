#pragma once

#include "core/app_handle.h"
#include "core/app_state.h"
#include "store/kv_store.h"
#include "temp_folder/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vm::test {

class RecordingSink : public EventSink {
public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(name), payload);
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

// A shell of a temporary folder of its own (app-data and resource folders
// inside it, removed at the end); the thread that made it counts as the
// main thread. The state is registered only when a test asks for it.
class FakeAppHandle : public AppHandle {
public:
    FakeAppHandle()
        : root_(std::make_unique<TempFolder>("test_app")),
          data_dir_(root_->path() / "data"),
          resource_dir_(root_->path() / "res"),
          stores_(data_dir_) {
        std::filesystem::create_directories(data_dir_);
        std::filesystem::create_directories(resource_dir_ / "resources");
    }
    // An app-data folder given by the test (which may be no folder at all),
    // also serving as the resource folder; nothing is created or removed.
    explicit FakeAppHandle(std::filesystem::path data_dir)
        : data_dir_(data_dir), resource_dir_(std::move(data_dir)), stores_(data_dir_) {}

    EventSink& events() override { return sink; }
    Result<std::filesystem::path> app_data_dir() override { return data_dir_; }
    Result<std::filesystem::path> resource_dir() override {
        if (!resource_error.empty()) return Result<std::filesystem::path>::failure(resource_error);
        return resource_dir_;
    }
    KvStores& stores() override { return stores_; }
    AppState* state() override { return state_.get(); }
    void run_on_main_thread(std::function<void()> job) override { job(); }

    AppState& register_state() {
        state_ = std::make_unique<AppState>();
        return *state_;
    }

    // Writes resources/config.json under the resource folder.
    void write_config(const std::string& text) const {
        std::ofstream(resource_dir_ / "resources" / "config.json", std::ios::binary) << text;
    }

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& resource_folder() const { return resource_dir_; }
    std::thread::id main_thread() const { return main_thread_; }

    RecordingSink sink;
    std::string resource_error;  // set: resource_dir() fails with it

private:
    std::unique_ptr<TempFolder> root_;  // none: the test gave the folder
    std::filesystem::path data_dir_;
    std::filesystem::path resource_dir_;
    KvStores stores_;
    std::unique_ptr<AppState> state_;
    std::thread::id main_thread_ = std::this_thread::get_id();
};

}  // namespace vm::test
