#include "bet_tables.h"

#include <csignal>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace hud {

namespace fs = std::filesystem;

std::string label_by_title(HudRun& run, const std::string& title, std::chrono::milliseconds limit) {
    std::string label;
    eventually(
        [&] {
            try {
                const json r = run.invoke("get_monitored_windows");
                if (!r.value("ok", false)) return false;
                for (const json& w : r["value"])
                    if (w.value("title", "") == title) label = w.value("label", "");
            } catch (const std::runtime_error&) {
                // the main thread busy creating a table: not yet
            }
            return !label.empty();
        },
        limit);
    return label;
}

ToolkitTable::ToolkitTable(const std::string& display, const char* program, const std::string& title, int x, int y) {
    const Frac b = builtin_bet_input();
    child_ = std::make_unique<e2e::Child>(
        std::vector<std::string>{program, text_.string(), std::to_string(x), std::to_string(y), std::to_string(b.x),
                                 std::to_string(b.y), title},
        e2e::Env{{"DISPLAY", display},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"GDK_BACKEND", "x11"},
                 {"NO_AT_BRIDGE", "1"}},
        dir_.path(), dir_.path() / "out.txt", dir_.path() / "err.txt");
    // The table says its client window's id: under a window manager the
    // root's children are the frames.
    eventually(
        [&] {
            const std::string said = e2e::read_file(dir_.path() / "out.txt");
            if (said.rfind("window ", 0) == 0 && said.back() == '\n') window_ = std::stoul(said.substr(7));
            return window_ != 0 && e2e::read_file(text_) == "999";
        },
        20s);
    if (!window_) throw std::runtime_error(title + " did not start: " + e2e::read_file(dir_.path() / "err.txt"));
}

void ToolkitTable::reset() {
    fs::remove(text_);
    ::kill(child_->pid(), SIGUSR1);
    if (!eventually([&] { return e2e::read_file(text_) == "999"; }, 5s))
        throw std::runtime_error("the table did not reset");
}

std::string ToolkitTable::box() const { return e2e::read_file(text_); }

std::string ToolkitTable::settled_box(const std::string& want, std::chrono::milliseconds limit,
                                      std::chrono::milliseconds quiet) {
    eventually([&] { return e2e::read_file(text_) == want; }, limit);
    std::string text = e2e::read_file(text_);
    for (auto since = Clock::now(); Clock::now() - since < quiet;) {
        std::this_thread::sleep_for(10ms);
        if (const std::string now = e2e::read_file(text_); now != text) {
            text = now;
            since = Clock::now();
        }
    }
    return text;
}

std::vector<std::string> chromium_app_command(const std::string& chromium, const std::string& url,
                                              const fs::path& profile, int port, int x, int y) {
    std::vector<std::string> argv = {chromium,
                                     "--app=" + url,
                                     "--window-size=1000,700",
                                     "--window-position=" + std::to_string(x) + "," + std::to_string(y),
                                     "--user-data-dir=" + profile.string(),
                                     "--remote-debugging-address=127.0.0.1",
                                     "--remote-debugging-port=" + std::to_string(port),
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--disable-extensions",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--password-store=basic"};
    if (::geteuid() == 0) argv.push_back("--no-sandbox");
    return argv;
}

}  // namespace hud
