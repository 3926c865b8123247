#pragma once

#include "core/app_handle.h"
#include "core/app_state.h"
#include "startup/close_handling.h"
#include "core/window_host.h"
#include "commands/dispatcher.h"
#include "shell/desktop_scale.h"
#include "shell/main_queue.h"
#include "store/kv_store.h"
#include "util/event_sink.h"

#include <nlohmann/json.hpp>

#include <QObject>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QScreen;
class QTimer;
class QWebEngineProfile;

namespace vm {

class ShellWindow;
class CompositorWatch;
class PageSchemeHandler;
class PageRequestFilter;
class ShellFacilities;
struct UpdaterSettings;

// The desktop shell on Qt: windows by label, the page server, one web
// profile for all windows, the page bridge and the shell facilities that
// the permission set grants.
class QtShell final : public AppHandle, public WindowHost, public EventSink {
public:
    struct Folders {
        Result<std::filesystem::path> app_data = Result<std::filesystem::path>::failure("unset");
        Result<std::filesystem::path> resources = Result<std::filesystem::path>::failure("unset");
    };
    using Dispatch = std::function<void(CommandCall, CommandReply)>;
    using WindowEventHandler = std::function<void(std::string_view label, WindowEvent& event)>;

    // Opens the named web profile; the single-instance lock must be held.
    QtShell(Folders folders, std::string publishable_key);
    ~QtShell() override;
    QtShell(const QtShell&) = delete;
    QtShell& operator=(const QtShell&) = delete;

    void set_dispatch(Dispatch dispatch) { dispatch_ = std::move(dispatch); }
    void set_window_event_handler(WindowEventHandler handler) { window_events_ = std::move(handler); }
    void manage_state(std::unique_ptr<AppState> state) { state_ = std::move(state); }
    // Before the event loop: where the updater looks and what it trusts.
    void set_updater_settings(UpdaterSettings settings);
    // Before the first window: the scale the desktop asked of the toolkit,
    // which the shell keeps at one device pixel to a desktop pixel. A
    // table's overlays stay in desktop pixels; the other windows' pages are
    // zoomed by the scale of their screen.
    void set_desktop_scale(DesktopScale scale) { desktop_scale_ = std::move(scale); }
    double desktop_scale_of(const QScreen* screen) const;

    // Any thread: leaves the event loop with the code.
    void request_exit(int code);
    bool restart_requested() const { return restart_requested_; }
    // After the event loop: drops queued jobs and every window.
    void shut_down();

    // AppHandle
    EventSink& events() override { return *this; }
    Result<std::filesystem::path> app_data_dir() override { return folders_.app_data; }
    Result<std::filesystem::path> resource_dir() override { return folders_.resources; }
    KvStores& stores() override { return stores_; }
    AppState* state() override { return state_.get(); }
    void run_on_main_thread(std::function<void()> job) override;
    WindowHost* windows() override { return this; }

    // EventSink: to every page.
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override;

    // WindowHost
    Result<void> create_window(const WindowSpec& spec) override;
    Result<void> set_position(std::string_view label, double x, double y) override;
    Result<void> set_size(std::string_view label, double width, double height) override;
    Result<void> set_click_through(std::string_view label, bool click_through) override;
    void destroy_window(std::string_view label) override;
    bool has_window(std::string_view label) override;
    void remove_window_now(std::string_view label) override;
    void raise_window(std::string_view label) override;

    // What a window shows now, on the main thread; nothing for an unknown label.
    struct WindowState {
        int x = 0, y = 0, width = 0, height = 0;
        bool visible = false;
        bool click_through = false;
    };
    std::optional<WindowState> window_state(std::string_view label);

private:
    using Reply = std::function<void(Result<nlohmann::ordered_json>)>;

    ShellWindow* find_window(std::string_view label);
    void handle_call(const std::string& label, int call_id, const QString& name, const QString& args_json);
    void handle_facility(ShellWindow& window, const std::string& identifier, const nlohmann::ordered_json& args,
                         const Reply& reply);
    void send_event_to(ShellWindow& window, const std::string& name, const std::string& payload);
    Result<std::shared_ptr<KvStore>> store_for(const nlohmann::ordered_json& args);

    Folders folders_;
    std::string publishable_key_;
    KvStores stores_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<MainThreadQueue> queue_;
    QWebEngineProfile* profile_ = nullptr;
    PageSchemeHandler* scheme_handler_ = nullptr;
    PageRequestFilter* request_filter_ = nullptr;
    std::unique_ptr<ShellFacilities> facilities_;
    std::unique_ptr<CompositorWatch> compositor_;
    DesktopScale desktop_scale_;
    std::map<std::string, ShellWindow*, std::less<>> windows_;
    QTimer* trim_timer_ = nullptr;
    Dispatch dispatch_;
    WindowEventHandler window_events_;
    std::map<int, std::string> store_ids_;
    int next_store_id_ = 1;
    int next_listener_id_ = 1;
    bool restart_requested_ = false;
    std::atomic<bool> loop_ended_{false};
};

}  // namespace vm
