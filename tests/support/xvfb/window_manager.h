#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace vm::test {

// A window manager run by a test on its display and stopped by its process
// id: started with its arguments, ready once `ready` holds (looked at until
// the limit). What each manager needs to say it is ready differs; starting,
// waiting and stopping are the same.
class WindowManagerProcess {
public:
    WindowManagerProcess(const WindowManagerProcess&) = delete;
    WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // Ends it by SIGKILL, as a crash would: what it set on the root stays.
    void kill_now();
    // Whether it still runs (a manager replaced by another ends by itself).
    bool running();

protected:
    WindowManagerProcess() = default;
    ~WindowManagerProcess();
    // `display` empty: the test's own DISPLAY. `env`: NAME=VALUE pairs set
    // for it alone.
    void start(const std::string& display, const std::vector<std::string>& argv,
               const std::vector<std::string>& env, const std::function<bool()>& ready,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The window that the running window manager names itself by (the root's
// _NET_SUPPORTING_WM_CHECK, naming itself the same way), 0 when none runs.
unsigned long running_manager_check(const std::string& display);

}  // namespace vm::test
