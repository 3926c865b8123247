#include "xvfb/mutter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace vm::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Whether a window manager runs on the display: the root names a window
// that names itself back.
bool window_manager_stands(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    auto named = [&](Window w) -> std::optional<Window> {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<Window> out;
        if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            type == XA_WINDOW && format == 32 && count == 1)
            out = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return out;
    };
    const auto own = named(DefaultRootWindow(d));
    return own && named(*own) == own;
}

// Whether the session runner has ended (reaped here when it has).
bool ended(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

NestedMutter::NestedMutter(const std::string& screen, const std::string& output) {
    host_ = std::make_unique<Xvfb>(screen);
    std::string pattern = (fs::temp_directory_path() / "vm-mutter-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        failure_ = "the nested compositor did not start: no folder for its runtime";
        return;
    }
    folder_ = pattern;
    runtime_dir_ = folder_ + "/run";
    // The compositor refuses a runtime folder that others may enter.
    fs::create_directory(runtime_dir_);
    ::chmod(runtime_dir_.c_str(), 0700);
    log_ = folder_ + "/mutter.log";
    const std::string pid_file = folder_ + "/mutter.pid";
    static std::atomic<int> serial{0};
    wayland_ = "vm-wayland-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);

    const std::string host = host_->display();
    const std::string config = folder_ + "/config";
    session_pid_ = ::fork();
    if (session_pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::setenv("DISPLAY", host.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("MUTTER_DEBUG_DUMMY_MODE_SPECS", output.c_str(), 1);
        for (const char* name : {"WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE"})
            ::unsetenv(name);
        // The shell in between tells the compositor's process id, which its
        // X display lock files carry.
        ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c",
                 "echo $$ > \"$0\"; exec mutter --nested --wayland --wayland-display \"$1\"", pid_file.c_str(),
                 wayland_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (session_pid_ < 0) {
        failure_ = "the nested compositor did not start: fork failed";
        return;
    }

    // Its log names the X display it took; its runtime folder holds the
    // cookie of that display.
    const std::regex display_line("Using public X11 display (:[0-9]+)");
    const auto deadline = Clock::now() + 40s;
    bool gone = false;
    while (Clock::now() < deadline && !(gone = ended(session_pid_))) {
        if (mutter_pid_ <= 0) {
            const std::string text = read_text(pid_file);
            if (!text.empty() && text.back() == '\n') mutter_pid_ = std::atoi(text.c_str());
        }
        std::smatch m;
        const std::string log = read_text(log_);
        if (x_display_.empty() && std::regex_search(log, m, display_line)) x_display_ = m[1];
        if (xauthority_.empty())
            for (const auto& entry : fs::directory_iterator(runtime_dir_))
                if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
                    xauthority_ = entry.path().string();
        if (mutter_pid_ > 0 && !x_display_.empty() && !xauthority_.empty()) break;
        std::this_thread::sleep_for(20ms);
    }
    if (gone) session_pid_ = -1;
    if (mutter_pid_ <= 0 || x_display_.empty() || xauthority_.empty()) {
        failure_ = std::string("the nested compositor (mutter --nested --wayland under dbus-run-session) ") +
                   (gone ? "ended at start" : "named no X display within 40 s") + "; its log ends:\n" + log_tail();
        stop();
        return;
    }

    // Its XWayland must answer with the cookie, and its window manager
    // stand on that display, before any client comes.
    ::setenv("XAUTHORITY", xauthority_.c_str(), 1);
    XSetErrorHandler(ignore_x_error);
    bool standing = false;
    while (Clock::now() < deadline && !standing) {
        if (Display* d = XOpenDisplay(x_display_.c_str())) {
            standing = window_manager_stands(d);
            XCloseDisplay(d);
        }
        if (!standing) std::this_thread::sleep_for(20ms);
    }
    if (!standing) {
        failure_ = "the nested compositor's XWayland " + x_display_ + " gave no window manager within 40 s; its log ends:\n" +
                   log_tail();
        stop();
    }
}

NestedMutter::~NestedMutter() { stop(); }

std::string NestedMutter::log_tail() const {
    const std::string text = read_text(log_);
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

void NestedMutter::stop() {
    if (mutter_pid_ > 0) ::kill(mutter_pid_, SIGTERM);
    if (session_pid_ > 0) {
        // The runner ends once the compositor has: wait for both.
        const auto deadline = Clock::now() + 10s;
        bool gone = false;
        while (!(gone = ended(session_pid_)) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        if (!gone) {
            if (mutter_pid_ > 0) ::kill(mutter_pid_, SIGKILL);
            ::kill(session_pid_, SIGKILL);
            ::waitpid(session_pid_, nullptr, 0);
        }
        session_pid_ = -1;
    }
    // A compositor that could not clean up leaves its lock files and
    // sockets: only those naming its process go.
    if (mutter_pid_ > 0) {
        for (int n = 0; n < 64; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string text = read_text(lock);
            if (text.empty() || std::atoi(text.c_str()) != mutter_pid_) continue;
            std::error_code ignored;
            fs::remove(lock, ignored);
            fs::remove("/tmp/.X11-unix/X" + std::to_string(n), ignored);
        }
        mutter_pid_ = -1;
    }
    if (const char* xauth = std::getenv("XAUTHORITY"); xauth && !xauthority_.empty() && xauthority_ == xauth)
        ::unsetenv("XAUTHORITY");
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }
}

}  // namespace vm::test
