#include "xvfb/openbox.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace vm::test {

Openbox::Openbox(const std::string& display) {
    namespace fs = std::filesystem;
    const fs::path marker = fs::temp_directory_path() / ("openbox_ready_" + std::to_string(getpid()));
    fs::remove(marker);
    const std::string startup = "touch " + marker.string();
    pid_ = fork();
    if (pid_ == 0) {
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ready_ = fs::exists(marker);
    fs::remove(marker);
}

void Openbox::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

Openbox::~Openbox() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace vm::test
