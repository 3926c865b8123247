#include "wine/wine.h"

#include <fcntl.h>
#include <signal.h>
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

namespace {

std::filesystem::path next_box_file(const WinePrefix& prefix) {
    static int count = 0;
    return prefix.path().parent_path() / ("box-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
}

PipedChild::Spec table_spec(const WinePrefix& prefix, const WineTable::Options& o,
                            const std::filesystem::path& box_file) {
    PipedChild::Spec spec;
    spec.args = {"wine",  o.exe, "--box-file", box_file.string(), "--title", o.title, "--x", std::to_string(o.x),
                 "--y",   std::to_string(o.y), "--menu", o.menu ? "1" : "0"};
    if (!o.pot.empty()) {
        spec.args.push_back("--pot");
        spec.args.push_back(o.pot);
    }
    spec.env = prefix.environment();
    spec.search_path = true;
    spec.stderr_file = box_file.string() + ".stderr";
    spec.strip_cr = true;
    return spec;
}

}  // namespace

// A table left behind by a test that died would hold the prefix: the child
// dies with the test.
WineTable::WineTable(const WinePrefix& prefix, const Options& o)
    : box_file_(next_box_file(prefix)), child_(table_spec(prefix, o, box_file_)) {
    if (!child_.wait_for("ready ", 0, 60s)) {
        const std::string said = output();
        child_.kill_now();
        throw std::runtime_error("the Wine table did not start: " + said + read_all(box_file_.string() + ".stderr"));
    }
}

WineTable::~WineTable() { child_.stop("quit\n", 3s); }

void WineTable::command(const std::string& line) {
    const std::size_t from = child_.line_count();
    if (!child_.send(line + "\n")) throw std::runtime_error("Wine table gone");
    if (!child_.wait_for("ok " + line, from, 10s)) throw std::runtime_error("no answer from the Wine table to " + line);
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
    std::vector<std::string> out;
    for (const auto& l : child_.lines())
        if (l.text.rfind("text ", 0) == 0) out.push_back(l.text.substr(5));
    return out;
}

std::string WineTable::output() {
    std::string out;
    for (const auto& l : child_.lines()) out += l.text + "\n";
    return out;
}

}  // namespace vm::test
