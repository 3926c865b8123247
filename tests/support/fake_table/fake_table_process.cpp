#include "fake_table/fake_table_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#ifndef VM_FAKE_TABLE_PATH
#error "VM_FAKE_TABLE_PATH must name the fake table program"
#endif

extern char** environ;

namespace vm::test {
namespace {

using namespace std::chrono_literals;

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<FakeTableProcess::Clock::time_point> stamp_of(const std::string& line) {
    const auto at = line.find("t=");
    if (at == std::string::npos) return std::nullopt;
    const std::chrono::microseconds us(std::stoll(line.substr(at + 2)));
    return FakeTableProcess::Clock::time_point(std::chrono::duration_cast<FakeTableProcess::Clock::duration>(us));
}

}  // namespace

FakeTableProcess::FakeTableProcess(const Options& o) {
    std::vector<std::string> args = {VM_FAKE_TABLE_PATH, "--title", o.title, "--width", std::to_string(o.width),
                                     "--height", std::to_string(o.height), "--x", std::to_string(o.x),
                                     "--y", std::to_string(o.y)};
    if (o.report_pointer) {
        args.push_back("--report-pointer");
        args.push_back("1");
    }
    if (o.pid_property) {
        args.push_back("--pid-property");
        args.push_back(std::to_string(*o.pid_property));
    }
    // Everything the child needs is made before the fork: other threads of
    // the test may hold the allocator's lock at that moment.
    std::vector<std::string> env_entries;
    for (char** e = environ; *e; ++e)
        if (o.display.empty() || !starts_with(*e, "DISPLAY=")) env_entries.emplace_back(*e);
    if (!o.display.empty()) env_entries.push_back("DISPLAY=" + o.display);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ == 0) {
        // A fake left behind by a test that died would hold its display.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        execve(argv[0], argv.data(), envp.data());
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
    auto ready = wait_for("ready ");
    if (!ready) {
        kill_now();
        close(in_fd_);
        reader_.join();
        close(out_fd_);
        throw std::runtime_error("the fake table did not start");
    }
    const std::string& r = ready->text;
    window_id_ = static_cast<uint32_t>(std::stoul(r.substr(r.find("window=") + 7)));
    advertised_pid_ = static_cast<uint32_t>(std::stoul(r.substr(r.find("pid=") + 4)));
}

FakeTableProcess::~FakeTableProcess() {
    if (pid_ > 0) {
        const char quit[] = "quit\n";
        (void)!write(in_fd_, quit, sizeof quit - 1);
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            else std::this_thread::sleep_for(10ms);
        }
        kill_now();
    }
    close(in_fd_);
    reader_.join();
    close(out_fd_);
}

void FakeTableProcess::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void FakeTableProcess::read_loop() {
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) break;
        const auto now = Clock::now();
        pending.append(buf, size_t(n));
        size_t nl;
        std::lock_guard lock(mutex_);
        while ((nl = pending.find('\n')) != std::string::npos) {
            lines_.push_back({pending.substr(0, nl), now});
            pending.erase(0, nl + 1);
        }
        cv_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

std::optional<FakeTableProcess::Line> FakeTableProcess::wait_for(const std::string& prefix, std::size_t from,
                                                                 std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + limit;
    const auto find = [&]() -> std::optional<Line> {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (starts_with(lines_[i].text, prefix)) return lines_[i];
        return std::nullopt;
    };
    for (;;) {
        if (auto line = find()) return line;
        if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) return find();
    }
}

std::optional<FakeTableProcess::Clock::time_point> FakeTableProcess::commands(const std::vector<std::string>& lines) {
    std::optional<Clock::time_point> last;
    for (const auto& l : lines) last = command(l);
    return last;
}

std::optional<FakeTableProcess::Clock::time_point> FakeTableProcess::command(const std::string& line) {
    const std::size_t from = line_count();
    const std::string l = line + "\n";
    if (pid_ <= 0 || write(in_fd_, l.data(), l.size()) != ssize_t(l.size())) throw std::runtime_error("fake table gone");
    const std::string word = line.substr(0, line.find(' '));
    const auto ok = wait_for("ok " + word, from);
    if (!ok) throw std::runtime_error("no answer to " + line);
    std::optional<Clock::time_point> drawn;
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < lines_.size() && lines_[i].text != ok->text; ++i)
        if (starts_with(lines_[i].text, "drawn ")) drawn = stamp_of(lines_[i].text);
    return drawn;
}

std::string FakeTableProcess::state() {
    const std::size_t from = line_count();
    const char cmd[] = "state\n";
    if (pid_ <= 0 || write(in_fd_, cmd, sizeof cmd - 1) != ssize_t(sizeof cmd - 1))
        throw std::runtime_error("fake table gone");
    auto s = wait_for("state ", from);
    if (!s) throw std::runtime_error("no state from the fake table");
    wait_for("ok state", from);
    return s->text;
}

std::string FakeTableProcess::box_text() {
    const std::string s = state();
    const auto a = s.find("text=") + 5;
    return s.substr(a, s.find(" focused=") - a);
}

std::vector<FakeTableProcess::Line> FakeTableProcess::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t FakeTableProcess::line_count() {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<FakeTableProcess::Line> FakeTableProcess::lines_with(const std::string& prefix, std::size_t from) {
    std::lock_guard lock(mutex_);
    std::vector<Line> out;
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (starts_with(lines_[i].text, prefix)) out.push_back(lines_[i]);
    return out;
}

std::vector<std::string> FakeTableProcess::input_lines(std::size_t from) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = from; i < lines_.size(); ++i) {
        const std::string& s = lines_[i].text;
        if (starts_with(s, "click ") || s == "select all" || starts_with(s, "text ")) out.push_back(s);
    }
    return out;
}

RgbImage read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    RgbImage img;
    int max = 0;
    in >> magic >> img.width >> img.height >> max;
    in.get();
    img.rgb.resize(size_t(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
    return img;
}

}  // namespace vm::test
