#pragma once

#include "child/piped_child.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vm::test {

// The fake table program (tools/fake_table), driven over its standard input
// and read line by line from its standard output. Every line is kept with
// the moment the test read it; waits look from a line index on, so a test
// takes line_count() before it acts and looks only at what came after.
class FakeTableProcess {
public:
    using Clock = PipedChild::Clock;
    using Line = PipedChild::Line;

    struct Options {
        std::string title = "NLH 0.05/0.10 Fake";  // a title the window monitor takes for a table
        int width = 1000;
        int height = 700;
        int x = 0;
        int y = 0;
        std::optional<long> pid_property = std::nullopt;  // the process the window advertises (its own when unset)
        std::string display = "";                         // empty: the test's own DISPLAY
        bool report_pointer = false;                      // "motion" and "release" lines too
    };
    explicit FakeTableProcess(const Options& options);
    ~FakeTableProcess();
    FakeTableProcess(const FakeTableProcess&) = delete;
    FakeTableProcess& operator=(const FakeTableProcess&) = delete;

    uint32_t window_id() const { return window_id_; }
    uint32_t pid() const { return static_cast<uint32_t>(child_.pid()); }
    // The process the window advertises (its own unless told otherwise).
    uint32_t advertised_pid() const { return advertised_pid_; }

    // Sends a command and waits for its "ok"; returns the last "drawn" stamp
    // before it (the moment the new picture reached the X server).
    std::optional<Clock::time_point> command(const std::string& line);
    // Several commands, one redraw stamp for the last.
    std::optional<Clock::time_point> commands(const std::vector<std::string>& lines);
    // "state text=... focused=... window_focus=..." once every input event
    // so far has arrived.
    std::string state();
    // The bet box's text, from state().
    std::string box_text();

    // The first line at index >= from that starts with prefix.
    std::optional<Line> wait_for(const std::string& prefix, std::size_t from = 0,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<Line> lines();
    std::size_t line_count();
    // Lines from index `from` that start with prefix.
    std::vector<Line> lines_with(const std::string& prefix, std::size_t from = 0);
    // What reached the bet box from index `from` on: clicks, "select all"
    // and the box's texts.
    std::vector<std::string> input_lines(std::size_t from = 0);

    // Ends the process at once, window and all (a client that has just quit).
    void kill_now();
    bool alive() const { return child_.alive(); }

private:
    PipedChild child_;
    uint32_t window_id_ = 0;
    uint32_t advertised_pid_ = 0;
};

// A binary PPM image (what the fake's "dump" writes) as RGB bytes.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};
RgbImage read_ppm(const std::string& path);

}  // namespace vm::test
