#include "shell/run.h"

#include "startup/close_handling.h"
#include "startup/exit_signals.h"
#include "startup/setup_app.h"
#include "screen_reader/bet_typing.h"
#include "shell/card_icon.h"
#include "shell/desktop_scale.h"
#include "shell/facilities.h"
#include "shell/qt_shell.h"
#include "shell/scheme_handler.h"
#include "shell/shell_window.h"
#include "util/report.h"

#include "commands/dispatcher.h"
#include "platform/platform.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLockFile>
#include <QPixmap>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#ifndef VM_CLERK_PUBLISHABLE_KEY
#error "the identity service's publishable key is a build setting"
#endif

namespace vm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.vessa.marinet.app";

Result<fs::path> find_app_data_dir() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && *data_home && fs::path(data_home).is_absolute()) return fs::path(data_home) / kIdentifier;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return Result<fs::path>::failure("could not determine the home folder (HOME is not set)");
    return fs::path(home) / ".local" / "share" / kIdentifier;
}

Result<fs::path> find_resource_dir() {
    // Tests and developers point the program at a resource folder of their own.
    if (const char* own = std::getenv("VESSA_MARINET_RESOURCE_DIR"); own && *own) return fs::path(own);
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) return Result<fs::path>::failure("could not determine the program's folder");
    return fs::path(dir.toStdString());
}

WindowSpec main_window_spec() {
    WindowSpec spec;
    spec.label = "main";
    spec.route = "/";
    spec.width = 1200;
    spec.height = 800;
    spec.title = "";
    spec.devtools = true;
    return spec;
}

// Every window shows a page of the program's one origin in its one
// profile: by default the engine still gives each window a renderer of its
// own (some 60 MB and a process each, four windows a table). One renderer
// for the origin serves them all. A process model the user set is kept.
void share_one_renderer() {
    const char* key = "QTWEBENGINE_CHROMIUM_FLAGS";
    const char* had = std::getenv(key);
    std::string flags = had ? had : "";
    for (const char* own : {"--process-per-site", "--renderer-process-limit", "--process-per-tab", "--single-process"})
        if (flags.find(own) != std::string::npos) return;
    flags += flags.empty() ? "--process-per-site" : " --process-per-site";
    ::setenv(key, flags.c_str(), 1);
}

// The windows' pages reach the screen through Qt Quick. On OpenGL each
// window holds a context and its frames' buffers in the program (tens of
// megabytes a table where the GL is in software); the overlays show still
// boxes that repaint rarely, which the software renderer draws for the same
// processor time. A renderer the user chose is kept.
void draw_windows_in_software() { ::setenv("QT_QUICK_BACKEND", "software", 0); }

// Whether WAYLAND_DISPLAY names a compositor that takes connections: its
// socket, by name in the runtime folder or by path. A connect to a local
// socket does not wait.
bool wayland_answers() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return false;
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Qt's own plugin for Wayland windows is a package of its own: without it
// Qt has nothing to open a window through but X.
bool wayland_plugin_installed() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

// Which of the desktop's displays the shell opens its windows on, decided
// before the application object exists.
struct DisplayChoice {
    // Put before the program's own arguments, so a -platform given on the
    // command line still wins.
    std::vector<std::string> qt_arguments;
    // Set when the program shows its windows but cannot follow tables.
    std::optional<std::string> tables_unreachable;
};

// Tables are X11 windows (on a Wayland session XWayland's) and the overlays
// must lie over them in the same X stacking: whenever an X display answers,
// the shell's windows open there too, also on a Wayland session, where a
// Wayland window could not place itself over the table. Given as an
// argument, not the environment, so the programs the shell starts (a
// browser for a link, the program after an update) make their own choice.
// The user's QT_QPA_PLATFORM is kept. The probe is held until the
// toolkit's own connection is made.
DisplayChoice choose_display(std::unique_ptr<XDisplayProbe>& probe) {
    const char* user_platform = std::getenv("QT_QPA_PLATFORM");
    const bool user_chose = user_platform && *user_platform;
    const char* display = std::getenv("DISPLAY");
    const bool display_set = display && *display;
    if (display_set) {
        probe = std::make_unique<XDisplayProbe>(display);
        if (!probe->reachable()) probe.reset();
    }
    const bool x_answers = probe != nullptr;
    const std::string cannot_connect =
        std::string("Failed to start the desktop shell: cannot connect to the display ") + (display_set ? display : "");
    const std::string no_display = "Failed to start the desktop shell: no display to show windows on (DISPLAY is not set)";

    DisplayChoice choice;
    if (user_chose) {
        if (std::string_view(user_platform) == "xcb" && !x_answers) {
            report_line(display_set ? cannot_connect : no_display);
            end_process(1);
        }
    } else if (x_answers) {
        choice.qt_arguments = {"-platform", "xcb"};
    } else if (wayland_answers() && wayland_plugin_installed()) {
        choice.qt_arguments = {"-platform", "wayland"};
    } else {
        report_line(display_set ? cannot_connect : no_display);
        end_process(1);
    }
    if (!x_answers) {
        choice.tables_unreachable =
            display_set ? "Tables cannot be followed: following tables needs an X display (XWayland), and the display " +
                              std::string(display) + " does not answer"
                        : std::string("Tables cannot be followed: following tables needs an X display (XWayland), and "
                                      "DISPLAY is not set");
    }
    return choice;
}

// The toolkit scales every window it places by the desktop's factor, with
// rounding: at 1.5 a table's 1000 pixels are out of reach (666 gives 999,
// 667 gives 1001) and its overlays would miss it. So the toolkit runs at
// one device pixel to a desktop pixel, and the scale the desktop asked for
// is kept to zoom the main window's page. Taken before the application
// object exists, which reads the variables once.
ScaleVariables take_scale_variables() {
    ScaleVariables taken;
    for (const char* name : kScaleVariables) {
        if (const char* value = std::getenv(name)) taken.emplace(name, value);
        ::unsetenv(name);
    }
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    return taken;
}

// The programs the shell starts (a browser for a link, a file manager, the
// program after an update) see the desktop as the user set it.
void give_back_scale_variables(const ScaleVariables& taken) {
    for (const char* name : kScaleVariables) {
        auto it = taken.find(name);
        if (it != taken.end()) {
            ::setenv(name, it->second.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

}  // namespace

void run(int argc, char** argv, RunHooks hooks) {
    // The OCR library reads its thread limit when it is loaded, before any
    // code of ours runs: without it, start again with it set.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        ::execv("/proc/self/exe", argv);
    }
    // Whether the program was started with any of them ignored is noted
    // before anything else changes them.
    const Result<int> signals = install_exit_signals();
    if (!signals) report_line(signals.error());
    // The web engine's sandbox refuses to run as root.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    share_one_renderer();
    draw_windows_in_software();
    std::unique_ptr<XDisplayProbe> probe;
    const DisplayChoice display = choose_display(probe);
    if (display.tables_unreachable) {
        report_line(*display.tables_unreachable);
        platform::set_tables_unreachable(*display.tables_unreachable);
    }
    // The toolkit keeps the count and the array for the application's life,
    // and takes its own arguments out of them; the program's are kept in
    // argv for a restart.
    std::vector<std::string> qt_argument_text;
    qt_argument_text.push_back(argc > 0 ? argv[0] : "vessa-marinet");
    qt_argument_text.insert(qt_argument_text.end(), display.qt_arguments.begin(), display.qt_arguments.end());
    for (int i = 1; i < argc; ++i) qt_argument_text.emplace_back(argv[i]);
    std::vector<char*> qt_argv;
    for (auto& text : qt_argument_text) qt_argv.push_back(text.data());
    qt_argv.push_back(nullptr);
    int qt_argc = static_cast<int>(qt_argument_text.size());

    // 1. The shell with its defaults: the page scheme must be known before
    //    the application object exists.
    register_page_scheme();
    const ScaleVariables scale_variables = take_scale_variables();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("Vessa Marinet"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.9"));
    auto app = std::make_unique<QApplication>(qt_argc, qt_argv.data());
    probe.reset();
    // Taken now: an installed update moves the folder the program runs
    // from, and a restart starts the program found at the old place.
    const QString program = QCoreApplication::applicationFilePath();
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kIdentifier));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(card_icon_image())));
    // The main window's close is handled by on_window_event.
    QApplication::setQuitOnLastWindowClosed(false);

    QtShell::Folders folders;
    folders.app_data = find_app_data_dir();
    folders.resources = find_resource_dir();

    // A second instance on the same web profile would lose the pages'
    // local storage: one instance per app-data folder.
    std::unique_ptr<QLockFile> instance_lock;
    if (folders.app_data) {
        const QByteArray key =
            QCryptographicHash::hash(QByteArray::fromStdString(folders.app_data->string()), QCryptographicHash::Sha256)
                .toHex()
                .left(16);
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const QString lock_folder =
            runtime && *runtime && QDir(QString::fromLocal8Bit(runtime)).exists() ? QString::fromLocal8Bit(runtime)
                                                                               : QDir::tempPath();
        instance_lock = std::make_unique<QLockFile>(lock_folder + QStringLiteral("/") + kIdentifier +
                                                    QStringLiteral("-") + QString::fromLatin1(key) +
                                                    QStringLiteral(".lock"));
        instance_lock->setStaleLockTime(0);
        // A restart waits for the instance that started it to let go.
        if (!instance_lock->tryLock(3000)) {
            report_line("Vessa Marinet is already running for " + folders.app_data->string());
            end_process(1);
        }
    }
    // Before any bet chooses a key: a run that was killed left its keys lent.
    put_back_keys_of_ended_runs();

    // 2. The plugins are the shell's own facilities; the identity-service
    //    bridge gets the build's publishable key.
    auto shell = std::make_unique<QtShell>(std::move(folders), VM_CLERK_PUBLISHABLE_KEY);
    shell->set_desktop_scale(DesktopScale(scale_variables));
    // The toolkit and its web engine have read them by now.
    give_back_scale_variables(scale_variables);
    if (hooks.updater_settings) {
        UpdaterSettings settings = built_in_updater_settings();
        hooks.updater_settings(settings);
        shell->set_updater_settings(std::move(settings));
    }

    // 3. The setup hook, the window-event handler and the dispatcher.
    QtShell* handle = shell.get();
    // A signal ends the program as the main window's close does, once the
    // bet under way has let go of its keys.
    std::unique_ptr<ExitOnSignal> exit_on_signal;
    std::unique_ptr<QSocketNotifier> signal_notifier;
    if (signals) {
        ExitOnSignal::Options options;
        options.exit_request = [handle](int code) { handle->request_exit(code); };
        exit_on_signal = std::make_unique<ExitOnSignal>(*signals, std::move(options));
        signal_notifier = std::make_unique<QSocketNotifier>(*signals, QSocketNotifier::Read);
        QObject::connect(signal_notifier.get(), &QSocketNotifier::activated,
                         [on = exit_on_signal.get()] { on->on_readable(); });
    }
    shell->set_window_event_handler([handle](std::string_view label, WindowEvent& event) {
        on_window_event(label, event, [handle](int code) { handle->request_exit(code); });
    });
    auto dispatcher = std::make_unique<CommandDispatcher>(*shell);
    CommandDispatcher* dispatch = dispatcher.get();
    shell->set_dispatch([dispatch](CommandCall call, CommandReply reply) {
        dispatch->dispatch(std::move(call), std::move(reply));
    });

    // 4. When the loop starts: the main window, then the setup hook, before
    //    the loop serves any call of a page.
    QTimer::singleShot(0, [handle, after_setup = std::move(hooks.after_setup)] {
        if (auto created = handle->create_window(main_window_spec()); !created) {
            report_line("Failed to create the main window: " + created.error());
            end_process(1);
        }
        const SetupSteps steps = default_setup_steps();
        auto setup = setup_app(*handle, steps, [handle](std::unique_ptr<AppState> state) {
            handle->manage_state(std::move(state));
        });
        if (!setup) {
            report_line(setup.error());
            end_process(1);
        }
        if (after_setup) after_setup(*handle);
    });

    const int code = app->exec();

    // Windows and profile go first, so the pages' storage is written out;
    // then the engine itself with the application object.
    const bool restart = shell->restart_requested();
    shell->shut_down();
    dispatcher.reset();
    app.reset();
    if (restart) {
        if (instance_lock) instance_lock->unlock();
        QStringList arguments;
        for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        if (!QProcess::startDetached(program, arguments)) {
            report_line("Failed to restart the program");
        }
    }
    end_process(code);
}

}  // namespace vm
