#pragma once

#include "util/event_sink.h"
#include "util/result.h"

#include <filesystem>
#include <functional>

namespace vm {

class KvStores;
class WindowHost;
struct AppState;

// What the core may ask of the desktop shell. The Qt shell gives the real
// one; tests give fakes. Nothing here names Qt.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual EventSink& events() = 0;
    virtual Result<std::filesystem::path> app_data_dir() = 0;
    virtual Result<std::filesystem::path> resource_dir() = 0;
    // The JSON key-value store files of the app-data folder.
    virtual KvStores& stores() = 0;
    // The managed application state, or nullptr before start-up registers it.
    virtual AppState* state() = 0;
    // Runs the job on the main thread (at once when called there).
    virtual void run_on_main_thread(std::function<void()> job) = 0;
    // The shell's windows (core/window_host.h); nullptr where there are none.
    virtual WindowHost* windows() { return nullptr; }
};

}  // namespace vm
