#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace vm::test {

// A child process with a pipe to its standard input and its standard output
// read line by line on a thread of its own. Every line is kept with the
// moment it was read; waits look from a line index on. The child gets
// SIGKILL when the test dies, so none is left behind holding a display or
// a Wine prefix.
class PipedChild {
public:
    using Clock = std::chrono::steady_clock;

    struct Line {
        std::string text;
        Clock::time_point read_at;
    };

    struct Spec {
        std::vector<std::string> args;  // args[0] is the program
        std::vector<std::string> env;   // the child's whole environment
        bool search_path = false;       // args[0] looked up on PATH (execvpe), else run as given (execve)
        std::string stderr_file;        // its standard error, truncated; empty: the test's own
        bool strip_cr = false;          // a line's trailing '\r' dropped (a Windows program's line ends)
    };
    // Starts the child; throws when the pipes or the fork fail.
    explicit PipedChild(Spec spec);
    // Kills the child if it still runs.
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    pid_t pid() const { return pid_; }
    bool alive() const { return pid_ > 0; }

    // Writes text to the child's standard input; false when the child has
    // been ended or the write fell short.
    bool send(const std::string& text);
    // The first line at index >= from that starts with prefix.
    std::optional<Line> wait_for(const std::string& prefix, std::size_t from, std::chrono::milliseconds limit);
    std::vector<Line> lines();
    std::size_t line_count();

    // Sends `quit`, gives the child `grace` to end, then kills it.
    void stop(const std::string& quit, std::chrono::milliseconds grace);
    // SIGKILL now, and waits for it.
    void kill_now();

private:
    void read_loop();

    bool strip_cr_ = false;
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Line> lines_;
    bool closed_ = false;
};

}  // namespace vm::test
