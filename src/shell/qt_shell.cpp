#include "shell/qt_shell.h"

#include "shell/bridge.h"
#include "shell/drawn_area.h"
#include "shell/facilities.h"
#include "shell/request_filter.h"
#include "shell/permissions.h"
#include "shell/scheme_handler.h"
#include "shell/shell_window.h"
#include "shell/x_resources.h"
#include "shell/compositor_watch.h"
#include "util/json_depth.h"
#include "util/quoted_input.h"
#include "util/report.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vm {
namespace {

using ojson = nlohmann::ordered_json;

std::string dump(const ojson& value) { return value.dump(-1, ' ', false, ojson::error_handler_t::replace); }

QString to_qstring(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string text_arg(const ojson& args, const char* key) {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

bool bool_arg(const ojson& args, const char* key) {
    if (!args.is_object()) return false;
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

Result<ojson> failure(std::string text) { return Result<ojson>::failure(std::move(text)); }

// A named profile writes its preferences where the application's data
// location points while it is made, before any storage path can be given
// (Qt 6.4 has no way to name the path first); that location would be
// "<data home>/Vessa Marinet", outside the app-data folder. So the data
// home points into the profile's own folder for that moment only.
QWebEngineProfile* make_profile_inside(const std::filesystem::path& app_data, QObject* parent) {
    const char* key = "XDG_DATA_HOME";
    const char* had = std::getenv(key);
    const std::optional<std::string> previous = had ? std::optional<std::string>(had) : std::nullopt;
    ::setenv(key, (app_data / "webview").c_str(), 1);
    auto* profile = new QWebEngineProfile(QStringLiteral("VessaMarinet"), parent);
    if (previous) {
        ::setenv(key, previous->c_str(), 1);
    } else {
        ::unsetenv(key);
    }
    return profile;
}

}  // namespace

QtShell::QtShell(Folders folders, std::string publishable_key)
    : folders_(std::move(folders)),
      publishable_key_(std::move(publishable_key)),
      stores_(folders_.app_data ? *folders_.app_data : std::filesystem::path()),
      context_(std::make_unique<QObject>()),
      queue_(std::make_shared<MainThreadQueue>(context_.get())) {
    if (folders_.app_data) {
        // One named, disk-based profile for all windows, so local storage
        // is shared between them and survives a restart.
        profile_ = make_profile_inside(*folders_.app_data, context_.get());
        const QString base = QString::fromStdString(folders_.app_data->string());
        profile_->setPersistentStoragePath(base + QStringLiteral("/webview"));
        profile_->setCachePath(base + QStringLiteral("/webview/cache"));
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    } else {
        profile_ = new QWebEngineProfile(context_.get());
    }
    scheme_handler_ = new PageSchemeHandler(context_.get());
    profile_->installUrlSchemeHandler(kPageScheme, scheme_handler_);
    request_filter_ = new PageRequestFilter(context_.get());
    profile_->setUrlRequestInterceptor(request_filter_);

    ShellFacilities::Context facilities;
    if (folders_.app_data) facilities.app_data = *folders_.app_data;
    facilities.publishable_key = publishable_key_;
    facilities.updater = built_in_updater_settings();
    std::error_code ec;
    facilities.program = std::filesystem::read_symlink("/proc/self/exe", ec);
    facilities.emit_to_window = [this](const std::string& label, const std::string& name, const ojson& payload) {
        queue_->run([this, label, name, text = dump(payload)] {
            if (ShellWindow* w = find_window(label)) send_event_to(*w, name, text);
        });
    };
    facilities_ = std::make_unique<ShellFacilities>(std::move(facilities));
    compositor_ = std::make_unique<CompositorWatch>([this](bool present) {
        for (auto& [label, window] : windows_) window->set_compositor(present);
    });

    // A table's windows free tens of megabytes when they go, most of it in
    // the allocator's free lists of the threads that drew them: given back
    // to the system once the windows of a closing table are all gone.
    trim_timer_ = new QTimer(context_.get());
    trim_timer_->setSingleShot(true);
    trim_timer_->setInterval(3000);
    QObject::connect(trim_timer_, &QTimer::timeout, [] {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
}

void QtShell::set_updater_settings(UpdaterSettings settings) { facilities_->set_updater_settings(std::move(settings)); }

QtShell::~QtShell() { shut_down(); }

void QtShell::shut_down() {
    loop_ended_.store(true);
    // Requests under way are cancelled and waited for; their replies find
    // no page any more.
    facilities_.reset();
    queue_->close();
    compositor_.reset();
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [label, window] : windows) delete window;
    // The profile writes its storage out when it goes.
    delete profile_;
    profile_ = nullptr;
}

void QtShell::request_exit(int code) {
    if (queue_->run([code] { QCoreApplication::exit(code); })) return;
    // The queue closes only when the loop has ended: the exit is under way
    // and must not be cut short before the pages' storage is written out.
    if (!loop_ended_.load()) end_process(code);
}

void QtShell::run_on_main_thread(std::function<void()> job) { queue_->run(std::move(job)); }

// ---- events ---------------------------------------------------------------

void QtShell::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    if (!valid_event_name(name)) {
        report_line("Event refused, its name holds other characters than letters, digits, '-', '/', ':' and '_': " +
                    std::string(name));
        return;
    }
    queue_->run([this, name = std::string(name), text = dump(payload)] {
        for (auto& [label, window] : windows_) send_event_to(*window, name, text);
    });
}

// Only to a page that listens for the event: a page gets no other through
// its bridge, and every event sent to all windows would otherwise cost a
// message to every window of every table.
void QtShell::send_event_to(ShellWindow& window, const std::string& name, const std::string& payload) {
    if (!window.listens(name) || !window.shell_page()->own_origin() || !window.bridge()) return;
    window.bridge()->send_event(to_qstring(name), to_qstring(payload));
}

// ---- windows --------------------------------------------------------------

ShellWindow* QtShell::find_window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

Result<void> QtShell::create_window(const WindowSpec& spec) {
    if (!queue_->on_main_thread()) return Result<void>::failure("Windows are created on the main thread");
    if (spec.label.empty()) return Result<void>::failure("A window needs a label");
    if (find_window(spec.label)) return Result<void>::failure("a window with label `" + spec.label + "` already exists");
    const std::string label = spec.label;
    // A table's overlays lie on the rectangles the core computes in desktop
    // pixels, and their pages are sized to the table; every other window is
    // grown by its screen's scale and its page zoomed as much, so it reads
    // as the rest of the desktop.
    const bool overlay = window_pattern_matches("hud_*", label);
    WindowSpec sized = spec;
    double zoom = 1;
    if (!overlay) {
        const QScreen* screen = spec.x && spec.y ? QGuiApplication::screenAt(QPoint(int(*spec.x), int(*spec.y))) : nullptr;
        if (!screen) screen = QGuiApplication::primaryScreen();
        zoom = desktop_scale_of(screen);
        if (zoom != 1 && screen) {
            const QRect room = screen->availableGeometry();
            sized.width = std::min(std::round(spec.width * zoom), double(std::max(room.width(), int(spec.width))));
            sized.height = std::min(std::round(spec.height * zoom), double(std::max(room.height(), int(spec.height))));
        }
    }
    auto* bridge = new PageBridge(to_qstring(label), [this, label](int call_id, const QString& name, const QString& args) {
        handle_call(label, call_id, name, args);
    });
    auto* window = new ShellWindow(sized, profile_, bridge, [this](ShellWindow& w) {
        WindowEvent event{WindowEventKind::close_requested};
        if (window_events_) window_events_(w.label(), event);
        if (event.prevent_close) return true;
        // The ordinary course: the window goes and its label is free again.
        const std::string closing = w.label();
        queue_->post([this, closing] { destroy_window(closing); });
        return false;
    });
    window->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    window->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    windows_.emplace(label, window);
    window->set_compositor(!compositor_ || compositor_->present());
    window->zoom_page(zoom);
    window->load_route(spec.route);
    if (spec.visible) {
        window->show();
        if (spec.focusable) window->activateWindow();
    }
    // Moved to a screen of another scale, the page takes that one.
    if (QWindow* native = window->windowHandle(); native && !overlay) {
        QPointer<ShellWindow> held(window);
        QObject::connect(native, &QWindow::screenChanged, window, [this, held](QScreen* screen) {
            if (held) held->zoom_page(desktop_scale_of(screen));
        });
    }
    return Ok{};
}

double QtShell::desktop_scale_of(const QScreen* screen) const {
    ScreenFacts facts;
    if (screen) {
        facts.name = screen->name().toStdString();
        facts.index = static_cast<int>(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)));
        // The toolkit's physical DPI is in its own units, which are the
        // desktop's here.
        if (screen->physicalSize().width() > 0 && screen->physicalSize().height() > 0) {
            const QSizeF mm = screen->physicalSize();
            const QSize px = screen->geometry().size();
            facts.physical_dpi = (px.width() / mm.width() + px.height() / mm.height()) * 25.4 * 0.5;
        }
    }
    // Read each time: the desktop may change it while the program runs.
    facts.xft_dpi = xft_dpi_from_resources(x_resource_database());
    const double scale = desktop_scale_.for_screen(facts);
    // The web engine takes zooms from a quarter to five times.
    return std::isfinite(scale) ? std::clamp(scale, 0.25, 5.0) : 1.0;
}

Result<void> QtShell::set_position(std::string_view label, double x, double y) {
    const bool delivered = queue_->run([this, label = std::string(label), x, y] {
        if (ShellWindow* w = find_window(label)) w->move(static_cast<int>(x), static_cast<int>(y));
    });
    if (!delivered) return Result<void>::failure("the event loop has ended");
    return Ok{};
}

Result<void> QtShell::set_size(std::string_view label, double width, double height) {
    const bool delivered = queue_->run([this, label = std::string(label), width, height] {
        ShellWindow* w = find_window(label);
        if (!w) return;
        if (!w->spec().resizable) w->setFixedSize(static_cast<int>(width), static_cast<int>(height));
        w->resize(static_cast<int>(width), static_cast<int>(height));
    });
    if (!delivered) return Result<void>::failure("the event loop has ended");
    return Ok{};
}

Result<void> QtShell::set_click_through(std::string_view label, bool click_through) {
    const bool delivered = queue_->run([this, label = std::string(label), click_through] {
        if (ShellWindow* w = find_window(label)) w->set_click_through(click_through);
    });
    if (!delivered) return Result<void>::failure("the event loop has ended");
    return Ok{};
}

void QtShell::destroy_window(std::string_view label) {
    // Asked on the main thread, the destroy is bound to the window that has
    // the label now: a window made again under the label before the job runs
    // stays.
    QPointer<ShellWindow> bound;
    if (queue_->on_main_thread()) {
        bound = find_window(label);
        if (!bound) return;
    }
    const bool any = !queue_->on_main_thread();
    queue_->post([this, label = std::string(label), bound, any] {
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        if (!any && it->second != bound.data()) return;
        remove_window_now(label);
    });
}

void QtShell::remove_window_now(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    ShellWindow* window = it->second;
    const std::string name(label);
    windows_.erase(it);
    window->hide();
    WindowEvent event{WindowEventKind::destroyed};
    if (window_events_) window_events_(name, event);
    window->deleteLater();
    if (trim_timer_) trim_timer_->start();
}

void QtShell::raise_window(std::string_view label) {
    queue_->run([this, label = std::string(label)] {
        if (ShellWindow* w = find_window(label)) w->raise_to_top();
    });
}

bool QtShell::has_window(std::string_view label) { return find_window(label) != nullptr; }

std::optional<QtShell::WindowState> QtShell::window_state(std::string_view label) {
    ShellWindow* w = find_window(label);
    if (!w) return std::nullopt;
    WindowState state;
    state.x = w->x();
    state.y = w->y();
    state.width = w->width();
    state.height = w->height();
    state.visible = w->isVisible();
    QWindow* native = w->windowHandle();
    state.click_through = (native ? native->flags() : w->windowFlags()).testFlag(Qt::WindowTransparentForInput);
    return state;
}

// ---- calls from pages -----------------------------------------------------

void QtShell::handle_call(const std::string& label, int call_id, const QString& name, const QString& args_json) {
    ShellWindow* window = find_window(label);
    if (!window) return;
    const std::string identifier = name.toStdString();
    if (!window->shell_page()->own_origin()) {
        // Pages of another origin never get the bridge; a call that slips
        // through while a navigation commits is dropped.
        report_line("Call refused from a page of another origin: " + quoted_input(identifier));
        return;
    }
    QPointer<PageBridge> bridge = window->bridge();
    std::weak_ptr<MainThreadQueue> queue = queue_;
    const unsigned long long document = bridge ? bridge->document() : 0;
    Reply reply = [bridge, queue, call_id, document](Result<ojson> result) {
        const bool ok = result.ok();
        std::string payload = ok ? dump(result.value()) : dump(ojson(result.error()));
        auto deliver = [bridge, call_id, document, ok, payload = std::move(payload)] {
            if (bridge && bridge->document() == document) bridge->send_reply(call_id, ok, to_qstring(payload));
        };
        if (auto q = queue.lock()) q->run(std::move(deliver));
    };

    ojson args = ojson::object();
    const std::string args_text = args_json.toStdString();
    // Refused before the parser, and so before anything copies or writes it.
    if (json_nesting_exceeds(args_text)) {
        reply(failure("invalid args for command `" + quoted_input(identifier) + "`: nested deeper than " +
                      std::to_string(kMaxJsonDepth) + " levels"));
        return;
    }
    if (!args_text.empty()) {
        try {
            args = ojson::parse(args_text);
        } catch (const std::exception& e) {
            reply(failure("invalid args for command `" + quoted_input(identifier) + "`: " + quoted_input(e.what())));
            return;
        }
    }
    if (args.is_null()) args = ojson::object();

    if (is_plugin_call(identifier)) {
        if (auto allowed = check_plugin_call(identifier, label, true); !allowed) {
            reply(failure(allowed.error()));
            return;
        }
        handle_facility(*window, identifier, args, reply);
        return;
    }
    if (!dispatch_) {
        reply(failure("Command " + quoted_input(identifier) + " not found"));
        return;
    }
    dispatch_(CommandCall{identifier, std::move(args), label}, reply);
}

Result<std::shared_ptr<KvStore>> QtShell::store_for(const ojson& args) {
    std::string name = text_arg(args, "path");
    if (name.empty() && args.is_object() && args.contains("rid") && args["rid"].is_number_integer()) {
        auto it = store_ids_.find(args["rid"].get<int>());
        if (it != store_ids_.end()) name = it->second;
    }
    if (name.empty()) return Result<std::shared_ptr<KvStore>>::failure("store not found");
    return stores_.open(name);
}

void QtShell::handle_facility(ShellWindow& window, const std::string& identifier, const ojson& args,
                              const Reply& reply) {
    const std::string_view rest = std::string_view(identifier).substr(std::string_view("plugin:").size());
    const auto bar = rest.find('|');
    const std::string plugin(rest.substr(0, bar));
    const std::string command(rest.substr(bar + 1));

    if (facilities_ && ShellFacilities::handles(plugin)) {
        facilities_->call(window.label(), plugin, command, args, reply);
        return;
    }

    if (plugin == "event") {
        if (command == "listen") {
            const std::string event = text_arg(args, "event");
            if (!valid_event_name(event)) {
                reply(failure("invalid event name `" + quoted_input(event) + "`"));
                return;
            }
            const int id = next_listener_id_++;
            window.add_listener(id, event);
            reply(ojson(id));
        } else if (command == "unlisten") {
            if (args.is_object() && args.contains("eventId") && args["eventId"].is_number_integer())
                window.remove_listener(args["eventId"].get<int>());
            reply(ojson());
        } else {
            const std::string event = text_arg(args, "event");
            if (!valid_event_name(event)) {
                reply(failure("invalid event name `" + quoted_input(event) + "`"));
                return;
            }
            const std::string payload = dump(args.is_object() && args.contains("payload") ? args["payload"] : ojson());
            const std::string target = command == "emit_to" ? text_arg(args, "target") : std::string();
            for (auto& [label, w] : windows_) {
                if (target.empty() || label == target) send_event_to(*w, event, payload);
            }
            reply(ojson());
        }
        return;
    }
    if (plugin == "hud") {  // set_drawn_rects, the one command granted
        auto rects = parse_drawn_rects(args);
        if (!rects) {
            reply(failure(rects.error()));
            return;
        }
        window.set_drawn_rects(*rects);
        reply(ojson());
        return;
    }
    if (plugin == "dialog") {
        const QString title = to_qstring(text_arg(args, "title"));
        const QString start = to_qstring(text_arg(args, "defaultPath"));
        if (command == "open") {
            if (bool_arg(args, "directory")) {
                const QString folder = QFileDialog::getExistingDirectory(&window, title, start);
                reply(folder.isEmpty() ? ojson() : ojson(folder.toStdString()));
            } else if (bool_arg(args, "multiple")) {
                const QStringList files = QFileDialog::getOpenFileNames(&window, title, start);
                if (files.isEmpty()) {
                    reply(ojson());
                    return;
                }
                ojson list = ojson::array();
                for (const QString& f : files) list.push_back(f.toStdString());
                reply(list);
            } else {
                const QString file = QFileDialog::getOpenFileName(&window, title, start);
                reply(file.isEmpty() ? ojson() : ojson(file.toStdString()));
            }
        } else if (command == "save") {
            const QString file = QFileDialog::getSaveFileName(&window, title, start);
            reply(file.isEmpty() ? ojson() : ojson(file.toStdString()));
        } else {
            const QString message = to_qstring(text_arg(args, "message"));
            if (command == "message") {
                QMessageBox::information(&window, title, message);
                reply(ojson());
            } else {
                const auto answer = QMessageBox::question(&window, title, message);
                reply(ojson(answer == QMessageBox::Yes));
            }
        }
        return;
    }
    if (plugin == "opener") {
        if (command == "open_url") {
            const std::string url = text_arg(args, "url");
            if (!opener_url_allowed(url)) {
                reply(failure("url not allowed on the configured scope: " + quoted_input(url)));
                return;
            }
            QDesktopServices::openUrl(QUrl(to_qstring(url)));
        } else {
            const QFileInfo item(to_qstring(text_arg(args, "path")));
            if (!item.exists()) {
                reply(failure("path not found: " + item.filePath().toStdString()));
                return;
            }
            QDesktopServices::openUrl(QUrl::fromLocalFile(item.absolutePath()));
        }
        reply(ojson());
        return;
    }
    if (plugin == "store") {
        if (command == "load" || command == "get_store") {
            auto store = store_for(args);
            if (!store) {
                reply(failure(store.error()));
                return;
            }
            const int id = next_store_id_++;
            store_ids_[id] = text_arg(args, "path");
            reply(ojson(id));
            return;
        }
        auto opened = store_for(args);
        if (!opened) {
            reply(failure(opened.error()));
            return;
        }
        KvStore& store = **opened;
        const std::string key = text_arg(args, "key");
        if (command == "get") {
            auto value = store.get(key);
            reply(value ? ojson(*value) : ojson());
        } else if (command == "set") {
            store.set(key, args.contains("value") ? nlohmann::json(args["value"]) : nlohmann::json());
            reply(ojson());
        } else if (command == "has") {
            reply(ojson(store.get(key).has_value()));
        } else if (command == "delete") {
            reply(ojson(store.remove(key)));
        } else if (command == "clear" || command == "reset") {
            for (const std::string& k : store.keys()) store.remove(k);
            reply(ojson());
        } else if (command == "keys" || command == "values" || command == "entries") {
            ojson list = ojson::array();
            for (const std::string& k : store.keys()) {
                if (command == "keys") {
                    list.push_back(k);
                } else if (command == "values") {
                    list.push_back(ojson(*store.get(k)));
                } else {
                    list.push_back(ojson::array({k, ojson(*store.get(k))}));
                }
            }
            reply(list);
        } else if (command == "length") {
            reply(ojson(store.keys().size()));
        } else if (command == "save") {
            auto saved = store.save();
            reply(saved ? Result<ojson>(ojson()) : failure(saved.error()));
        } else {  // reload: the store already holds what the file holds
            reply(ojson());
        }
        return;
    }
    if (plugin == "process") {
        if (command == "restart") restart_requested_ = true;
        int code = 0;
        if (args.is_object() && args.contains("code") && args["code"].is_number_integer()) code = args["code"].get<int>();
        reply(ojson());
        request_exit(code);
        return;
    }
    if (plugin == "app" && (command == "name" || command == "version" || command == "identifier")) {
        reply(ojson(command == "name"      ? "Vessa Marinet"
                    : command == "version" ? "0.1.9"
                                           : "com.vessa.marinet.app"));
        return;
    }
    if (plugin == "macos-permissions") {
        // There is nothing to ask for on this platform: checks pass.
        reply(command.starts_with("check_") ? ojson(true) : ojson());
        return;
    }
    if (plugin == "window") {
        if (command == "title") {
            reply(ojson(window.spec().title));
        } else if (command == "inner_size" || command == "outer_size") {
            // The toolkit runs at one device pixel to a desktop pixel (run.cpp):
            // its units are the desktop's.
            const QRect r = command == "inner_size" ? window.geometry() : window.frameGeometry();
            reply(ojson{{"width", r.width()}, {"height", r.height()}});
        } else if (command == "inner_position" || command == "outer_position") {
            const QRect r = command == "inner_position" ? window.geometry() : window.frameGeometry();
            reply(ojson{{"x", r.x()}, {"y", r.y()}});
        } else if (command == "scale_factor") {
            // Desktop pixels per pixel of the page: 1 for a table's overlay.
            reply(ojson(window.devicePixelRatioF() * window.page_zoom()));
        } else if (command == "is_visible") {
            reply(ojson(window.isVisible()));
        } else if (command == "is_focused") {
            reply(ojson(window.isActiveWindow()));
        } else if (command == "is_maximized") {
            reply(ojson(window.isMaximized()));
        } else if (command == "is_minimized") {
            reply(ojson(window.isMinimized()));
        } else if (command == "is_fullscreen") {
            reply(ojson(window.isFullScreen()));
        } else if (command == "is_decorated") {
            reply(ojson(window.spec().decorations));
        } else if (command == "is_resizable") {
            reply(ojson(window.spec().resizable));
        } else if (command == "set_ignore_cursor_events") {
            window.set_click_through(bool_arg(args, "value") || bool_arg(args, "ignore"));
            reply(ojson());
        } else {
            reply(failure("Command " + quoted_input(identifier) + " not found"));
        }
        return;
    }
    // Granted, but not a facility of this shell.
    reply(failure("Command " + quoted_input(identifier) + " not found"));
}

}  // namespace vm
