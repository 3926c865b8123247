#pragma once

#include <string>
#include <sys/types.h>

namespace vm::test {

// A private X server for one test process: Xvfb picks a free display and
// tells it through -displayfd, so two test runs never race for a number.
// DISPLAY points at it while it lives; it is stopped by its process id.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Installs one Xvfb for the whole test binary (a GoogleTest environment).
void use_private_display();

}  // namespace vm::test
