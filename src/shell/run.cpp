#include "shell/run.h"

#include "startup/close_handling.h"
#include "startup/setup_app.h"
#include "shell/card_icon.h"
#include "shell/facilities.h"
#include "shell/qt_shell.h"
#include "shell/scheme_handler.h"
#include "shell/shell_window.h"
#include "util/report.h"

#include "commands/dispatcher.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QIcon>
#include <QLockFile>
#include <QPixmap>
#include <QProcess>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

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

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

void run(int argc, char** argv, RunHooks hooks) {
    // The OCR library reads its thread limit when it is loaded, before any
    // code of ours runs: without it, start again with it set.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        ::execv("/proc/self/exe", argv);
    }
    // The web engine's sandbox refuses to run as root.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    share_one_renderer();
    draw_windows_in_software();
    if (!has_display()) {
        report_line("Failed to start the desktop shell: no display to show windows on (DISPLAY is not set)");
        end_process(1);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    std::unique_ptr<XDisplayProbe> probe;
    if ((!platform || std::string_view(platform) == "xcb") && display && *display) {
        probe = std::make_unique<XDisplayProbe>(display);
        if (!probe->reachable()) {
            report_line(std::string("Failed to start the desktop shell: cannot connect to the display ") + display);
            end_process(1);
        }
    }

    // 1. The shell with its defaults: the page scheme must be known before
    //    the application object exists.
    register_page_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("Vessa Marinet"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.9"));
    auto app = std::make_unique<QApplication>(argc, argv);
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

    // 2. The plugins are the shell's own facilities; the identity-service
    //    bridge gets the build's publishable key.
    auto shell = std::make_unique<QtShell>(std::move(folders), VM_CLERK_PUBLISHABLE_KEY);
    if (hooks.updater_settings) {
        UpdaterSettings settings = built_in_updater_settings();
        hooks.updater_settings(settings);
        shell->set_updater_settings(std::move(settings));
    }

    // 3. The setup hook, the window-event handler and the dispatcher.
    QtShell* handle = shell.get();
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
