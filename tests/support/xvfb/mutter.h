#pragma once

#include "xvfb/xvfb.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace vm::test {

// A Wayland desktop for tests: GNOME's compositor nested in a private Xvfb,
// with its XWayland and a seat (the nested backend's pointer and keyboard),
// under a session bus of its own and a private runtime folder. X clients
// of the test (and the programs it starts, which inherit the environment)
// reach the XWayland display once XAUTHORITY names its cookie: the
// constructor sets that in this process's environment.
//
// The compositor picks its X display numbers itself, the first free ones
// from :0, claimed with lock files that name its process; it never takes a
// number another server holds. Stopped with SIGTERM by its process id,
// waited for, and only lock files naming that process are removed after it.
class NestedMutter {
public:
    // The Xvfb's screen and the compositor's output within it.
    explicit NestedMutter(const std::string& screen = "1600x1200x24", const std::string& output = "1400x1000");
    ~NestedMutter();
    NestedMutter(const NestedMutter&) = delete;
    NestedMutter& operator=(const NestedMutter&) = delete;

    // Empty once the compositor runs, its XWayland answers and its window
    // manager stands; else what went wrong, with the end of its log.
    const std::string& failure() const { return failure_; }
    bool ready() const { return failure_.empty(); }

    const std::string& x_display() const { return x_display_; }       // XWayland's ":N"
    const std::string& wayland_display() const { return wayland_; }  // a socket name in runtime_dir()
    const std::string& runtime_dir() const { return runtime_dir_; }
    const std::string& xauthority() const { return xauthority_; }
    // The Xvfb the compositor draws its output into: screenshots of the
    // desktop as the user sees it.
    const std::string& host_display() const { return host_->display(); }
    pid_t pid() const { return mutter_pid_; }

private:
    std::string log_tail() const;
    void stop();

    std::unique_ptr<Xvfb> host_;
    std::string folder_;  // the runtime folder's parent, with the log
    std::string runtime_dir_;
    std::string log_;
    std::string wayland_;
    std::string x_display_;
    std::string xauthority_;
    pid_t session_pid_ = -1;  // the session bus's runner, our child
    pid_t mutter_pid_ = -1;   // its child, the compositor
    std::string failure_;
};

}  // namespace vm::test
