#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace vm::test {

// The fake table program, driven over its standard input and read line by
// line from its standard output.
class FakeTableProcess {
public:
    struct Options {
        std::string title = "Fake Table";
        int width = 1000;
        int height = 700;
        int x = 0;
        int y = 0;
    };
    explicit FakeTableProcess(const Options& options);
    ~FakeTableProcess();

    uint32_t window_id() const { return window_id_; }
    uint32_t pid() const { return static_cast<uint32_t>(pid_); }

    // Sends a command and waits for its "ok".
    void command(const std::string& line);
    // The next line (after those already taken) that starts with prefix.
    std::optional<std::string> wait_for(const std::string& prefix,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The box text and focus after every input event so far has arrived.
    std::string state();
    // Every line so far.
    std::vector<std::string> lines();

private:
    void read_loop();
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    uint32_t window_id_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    size_t taken_ = 0;
    bool closed_ = false;
};

// A binary PPM image as RGB bytes.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};
RgbImage read_ppm(const std::string& path);

}  // namespace vm::test
