#include "child/piped_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace vm::test {

using namespace std::chrono_literals;

PipedChild::PipedChild(Spec spec) : strip_cr_(spec.strip_cr) {
    // Everything the child needs is made before the fork: other threads of
    // the test may hold the allocator's lock at that moment.
    std::vector<char*> argv, envp;
    for (auto& a : spec.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : spec.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* err_path = spec.stderr_file.empty() ? nullptr : spec.stderr_file.c_str();

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (err_path) {
            const int err = ::open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
        }
        if (spec.search_path) execvpe(argv[0], argv.data(), envp.data());
        else execve(argv[0], argv.data(), envp.data());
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
}

PipedChild::~PipedChild() {
    kill_now();
    close(in_fd_);
    reader_.join();
    close(out_fd_);
}

bool PipedChild::send(const std::string& text) {
    return pid_ > 0 && write(in_fd_, text.data(), text.size()) == ssize_t(text.size());
}

void PipedChild::stop(const std::string& quit, std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    (void)send(quit);
    const auto deadline = Clock::now() + grace;
    while (pid_ > 0 && Clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        else std::this_thread::sleep_for(10ms);
    }
    kill_now();
}

void PipedChild::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void PipedChild::read_loop() {
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) break;
        const auto now = Clock::now();
        pending.append(buf, size_t(n));
        std::lock_guard lock(mutex_);
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            std::string line = pending.substr(0, nl);
            if (strip_cr_ && !line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back({std::move(line), now});
        }
        cv_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

std::optional<PipedChild::Line> PipedChild::wait_for(const std::string& prefix, std::size_t from,
                                                     std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + limit;
    const auto find = [&]() -> std::optional<Line> {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].text.rfind(prefix, 0) == 0) return lines_[i];
        return std::nullopt;
    };
    for (;;) {
        if (auto line = find()) return line;
        if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) return find();
    }
}

std::vector<PipedChild::Line> PipedChild::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t PipedChild::line_count() {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

}  // namespace vm::test
