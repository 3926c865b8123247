#include "fake_table_process.h"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VM_FAKE_TABLE_PATH
#error "VM_FAKE_TABLE_PATH must name the fake table program"
#endif

namespace vm::test {

FakeTableProcess::FakeTableProcess(const Options& o) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::string w = std::to_string(o.width), h = std::to_string(o.height), x = std::to_string(o.x),
                    y = std::to_string(o.y);
        execl(VM_FAKE_TABLE_PATH, "fake_table", "--title", o.title.c_str(), "--width", w.c_str(), "--height",
              h.c_str(), "--x", x.c_str(), "--y", y.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    reader_ = std::thread([this] { read_loop(); });
    auto ready = wait_for("ready ");
    if (!ready) throw std::runtime_error("the fake table did not start");
    auto pos = ready->find("window=");
    window_id_ = static_cast<uint32_t>(std::stoul(ready->substr(pos + 7)));
}

FakeTableProcess::~FakeTableProcess() {
    const char quit[] = "quit\n";
    (void)!write(in_fd_, quit, sizeof quit - 1);
    close(in_fd_);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    reader_.join();
    close(out_fd_);
}

void FakeTableProcess::read_loop() {
    std::string pending;
    char buf[4096];
    for (;;) {
        ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, size_t(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(mutex_);
            lines_.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            cv_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

std::optional<std::string> FakeTableProcess::wait_for(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; taken_ < lines_.size(); ++taken_)
            if (lines_[taken_].rfind(prefix, 0) == 0) return lines_[taken_++];
        if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; taken_ < lines_.size(); ++taken_)
                if (lines_[taken_].rfind(prefix, 0) == 0) return lines_[taken_++];
            return std::nullopt;
        }
    }
}

void FakeTableProcess::command(const std::string& line) {
    std::string l = line + "\n";
    if (write(in_fd_, l.data(), l.size()) != ssize_t(l.size())) throw std::runtime_error("fake table gone");
    std::string word = line.substr(0, line.find(' '));
    if (!wait_for("ok " + word)) throw std::runtime_error("no answer to " + line);
}

std::string FakeTableProcess::state() {
    const char cmd[] = "state\n";
    if (write(in_fd_, cmd, sizeof cmd - 1) != ssize_t(sizeof cmd - 1)) throw std::runtime_error("fake table gone");
    auto s = wait_for("state ");
    if (!s) throw std::runtime_error("no state from the fake table");
    wait_for("ok state");
    return *s;
}

std::vector<std::string> FakeTableProcess::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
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
