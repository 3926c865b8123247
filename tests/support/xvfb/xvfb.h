#pragma once

#include <string>
#include <sys/types.h>

namespace vm::test {

// A private X server for tests, stopped by its process id (and ended with
// the test process should that die first). It takes a display number of a
// range of its own, claimed with a lock file, because the automatic choice
// gives up on a socket whose server left no lock file; it never resets, so
// clients that come and go do not meet a server in the middle of a reset.
// Setting DISPLAY is the caller's choice.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1600x1200x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }  // ":N"
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int claim_fd_ = -1;  // held for the server's life
    std::string display_;
};

}  // namespace vm::test
