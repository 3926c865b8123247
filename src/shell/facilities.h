#pragma once

#include "update/updater.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vm {

// The updater's settings the program is built with.
UpdaterSettings built_in_updater_settings();

// The shell facilities that do their work away from the main thread: the
// identity-service bridge (`clerk`), the web requests made for the pages
// (`http`) and the updater (`updater`).
class ShellFacilities {
public:
    using Reply = std::function<void(Result<nlohmann::ordered_json>)>;
    // Any thread: sends an event to the one window of that label.
    using EmitToWindow =
        std::function<void(const std::string& label, const std::string& name, const nlohmann::ordered_json& payload)>;

    struct Context {
        std::filesystem::path app_data;  // empty: no place for the identity header
        std::string publishable_key;     // the build's; the loaded configuration's wins
        UpdaterSettings updater;
        std::filesystem::path program;   // the running program, as it was started
        EmitToWindow emit_to_window;
    };

    explicit ShellFacilities(Context context);
    ~ShellFacilities();
    ShellFacilities(const ShellFacilities&) = delete;
    ShellFacilities& operator=(const ShellFacilities&) = delete;

    static bool handles(std::string_view plugin);
    // On the main thread; the reply may come from another thread.
    void call(const std::string& window_label, const std::string& plugin, const std::string& command,
              const nlohmann::ordered_json& args, Reply reply);

    void set_updater_settings(UpdaterSettings settings);

private:
    std::string publishable_key() const;
    void clerk(const std::string& command, const nlohmann::ordered_json& args, const Reply& reply);
    void http(const std::string& command, const nlohmann::ordered_json& args, const Reply& reply);
    void updater(const std::string& window_label, const std::string& command, const nlohmann::ordered_json& args,
                 const Reply& reply);
    // Runs the job on a thread of its own; every job watches cancelled_.
    // False when too many are under way.
    bool start(std::function<void()> job);

    Context context_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    UpdaterSettings updater_settings_;
    std::optional<UpdateOffer> offer_;
    bool installing_ = false;
    std::map<long long, std::shared_ptr<std::atomic<bool>>> requests_;
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Job> jobs_;
};

}  // namespace vm
