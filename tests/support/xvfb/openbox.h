#pragma once

#include <string>
#include <sys/types.h>

namespace vm::test {

// Openbox managing a test's display, stopped by its process id. Ready once
// it manages the screen (it then runs its start-up command).
class Openbox {
public:
    explicit Openbox(const std::string& display = "");  // empty: the test's own DISPLAY
    ~Openbox();
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;
    bool ready() const { return ready_; }
    // Ends it by SIGKILL, as a crash would: what it set on the root stays.
    void kill_now();

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace vm::test
