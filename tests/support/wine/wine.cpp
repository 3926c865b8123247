#include "wine/wine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vm::test {
namespace {

using namespace std::chrono_literals;

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::vector<std::string> prefix_environment(const std::filesystem::path& prefix, const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "WINEPREFIX" && name != "WINEDEBUG" && name != "WINEDLLOVERRIDES" && name != "DISPLAY" &&
            name != "WINESERVER")
            env.push_back(entry);
    }
    env.push_back("WINEPREFIX=" + prefix.string());
    env.push_back("WINEDEBUG=-all");
    // No prompt to install Mono or Gecko.
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    env.push_back("DISPLAY=" + display);
    return env;
}

// Runs a command to its end (stdout and stderr to `log`); its exit code,
// or -1 when it was ended by a signal or ran past the limit (then killed).
int run_to_end(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::filesystem::path& log, std::chrono::milliseconds limit) {
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string wine_missing() {
    for (const char* tool : {"wine", "wineboot", "wineserver"})
        if (!on_path(tool)) return std::string("no `") + tool + "` on the path (scripts/deps/wine.txt installs Wine)";
    return "";
}

WinePrefix::WinePrefix(const std::filesystem::path& folder, const std::string& display)
    : path_(folder / "prefix"), display_(display) {
    std::filesystem::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    const int rc = run_to_end({"wineboot", "-i"}, environment(), folder / "wineboot.log", 120s);
    boot_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The server keeps the registry in memory until it ends (it writes it
    // then, on -k too): later processes of the prefix find it there.
    if (rc != 0) {
        kill_server();
        throw std::runtime_error("wineboot -i failed (" + std::to_string(rc) + "): " + read_all(folder / "wineboot.log"));
    }
}

WinePrefix::~WinePrefix() { kill_server(); }

void WinePrefix::kill_server() {
    if (killed_) return;
    killed_ = true;
    run_to_end({"wineserver", "-k"}, environment(), path_.parent_path() / "wineserver.log", 30s);
    // -k asks; -w waits until the server (and with it every process of the
    // prefix) has ended.
    run_to_end({"wineserver", "-w"}, environment(), path_.parent_path() / "wineserver.log", 30s);
}

std::vector<std::string> WinePrefix::environment() const { return prefix_environment(path_, display_); }

// ---- WineTable -------------------------------------------------------------------

WineTable::WineTable(const WinePrefix& prefix, const Options& o) {
    static int count = 0;
    box_file_ = prefix.path().parent_path() / ("box-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::vector<std::string> args = {"wine",       o.exe, "--box-file", box_file_.string(), "--title",
                                     o.title,      "--x", std::to_string(o.x), "--y",     std::to_string(o.y),
                                     "--menu",     o.menu ? "1" : "0"};
    if (!o.pot.empty()) {
        args.push_back("--pot");
        args.push_back(o.pot);
    }
    std::vector<std::string> env = prefix.environment();
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        // A table left behind by a test that died would hold the prefix.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int err = ::open((box_file_.string() + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    if (pid_ < 0) {
        close(in_fd_);
        close(out_fd_);
        throw std::runtime_error("fork failed");
    }
    reader_ = std::thread([this] { read_loop(); });
    if (!wait_line("ready ", 0, 60s)) {
        const std::string said = output();
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        close(in_fd_);
        reader_.join();
        close(out_fd_);
        throw std::runtime_error("the Wine table did not start: " + said + read_all(box_file_.string() + ".stderr"));
    }
}

WineTable::~WineTable() {
    if (pid_ > 0) {
        const char quit[] = "quit\n";
        (void)!write(in_fd_, quit, sizeof quit - 1);
        for (int i = 0; i < 300 && pid_ > 0; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            else std::this_thread::sleep_for(10ms);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    close(in_fd_);
    reader_.join();
    close(out_fd_);
}

void WineTable::read_loop() {
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, size_t(n));
        std::lock_guard lock(mutex_);
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            std::string line = pending.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(std::move(line));
        }
        cv_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

bool WineTable::wait_line(const std::string& prefix, std::size_t from, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + limit;
    for (;;) {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) return true;
        if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].rfind(prefix, 0) == 0) return true;
            return false;
        }
    }
}

void WineTable::command(const std::string& line) {
    std::size_t from;
    {
        std::lock_guard lock(mutex_);
        from = lines_.size();
    }
    const std::string l = line + "\n";
    if (pid_ <= 0 || write(in_fd_, l.data(), l.size()) != ssize_t(l.size())) throw std::runtime_error("Wine table gone");
    if (!wait_line("ok " + line, from, 10s)) throw std::runtime_error("no answer from the Wine table to " + line);
}

std::string WineTable::box_text() const { return read_all(box_file_); }

std::string WineTable::settled_box(const std::string& want, std::chrono::milliseconds limit,
                                   std::chrono::milliseconds quiet) {
    const auto deadline = Clock::now() + limit;
    std::string text = box_text();
    while (text != want && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        text = box_text();
    }
    auto since = Clock::now();
    while (Clock::now() - since < quiet) {
        std::this_thread::sleep_for(10ms);
        const std::string now = box_text();
        if (now != text) {
            text = now;
            since = Clock::now();
        }
    }
    return text;
}

std::vector<std::string> WineTable::box_history() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.rfind("text ", 0) == 0) out.push_back(l.substr(5));
    return out;
}

std::string WineTable::output() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
}

}  // namespace vm::test
