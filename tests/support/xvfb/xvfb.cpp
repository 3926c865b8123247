#include "xvfb/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace vm::test {
namespace {

// The number Xvfb writes to the -displayfd pipe, or "" when it says nothing
// within the limit.
std::string read_display_number(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string number;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
        char c = 0;
        if (::read(fd, &c, 1) != 1) return {};
        if (c == '\n') return number;
        number += c;
    }
}

}  // namespace

Xvfb::Xvfb(const std::string& screen) {
    namespace fs = std::filesystem;
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
        const int wanted = 200 + int(random() % 700);
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(wanted)) ||
            fs::exists("/tmp/.X" + std::to_string(wanted) + "-lock")) {
            continue;
        }
        // Two tests must never start a server on one number: the one that
        // loses removes the winner's socket on its way out.
        const std::string claim = "/tmp/vm-test-display-" + std::to_string(wanted) + ".lock";
        const int claim_fd = ::open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (claim_fd < 0) continue;
        if (::flock(claim_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(claim_fd);
            continue;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            ::close(claim_fd);
            throw std::runtime_error("pipe failed");
        }
        // Made before the fork, so the child only execs. Appended rather
        // than ":" + text: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
        std::string display = ":";
        display += std::to_string(wanted);
        const std::string fd_text = std::to_string(fds[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
                     "-nolisten", "tcp", "-noreset", "+extension", "Composite", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        const std::string number = read_display_number(fds[0], std::chrono::seconds(15));
        ::close(fds[0]);
        if (number.empty()) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            ::close(claim_fd);
            continue;
        }
        claim_fd_ = claim_fd;
        display_ = ":" + number;
    }
    if (display_.empty()) throw std::runtime_error("Xvfb did not start");
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (claim_fd_ >= 0) ::close(claim_fd_);
}

}  // namespace vm::test
