#pragma once

#include "child/piped_child.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/types.h>

namespace vm::test {

// Why Wine cannot run here (no `wine`, `wineboot` or `wineserver` on the
// path); empty when it can.
std::string wine_missing();

// A Wine prefix of a test's own in `folder`, made by `wineboot -i` without
// the Mono and Gecko prompts and Wine's debug output (about 11 s), on the
// given X display. Ends with `wineserver -k` for that prefix, which ends
// every Wine process that runs in it.
class WinePrefix {
public:
    WinePrefix(const std::filesystem::path& folder, const std::string& display);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::string& display() const { return display_; }
    std::chrono::milliseconds boot_time() const { return boot_time_; }
    // The environment of a Wine process in this prefix: the test's own with
    // WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES and DISPLAY set.
    std::vector<std::string> environment() const;
    // `wineserver -k` now (the destructor's); waits for it.
    void kill_server();

private:
    std::filesystem::path path_;
    std::string display_;
    std::chrono::milliseconds boot_time_{0};
    bool killed_ = false;
};

// The Win32 table program (tools/wine_table) run by `wine` in a prefix: a
// window titled as a table, an EDIT holding "999" at the built-in layout's
// bet-input point whose text the program writes to a file on every change,
// a pot drawn where the layout reads it. Driven over its standard input.
class WineTable {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::string exe;  // the .exe to run
        std::string title = "NLH 0.05/0.10 Wine Table";
        int x = 100, y = 50;  // the client area's top left
        std::string pot;      // the pot's text ("$25"); empty: none
        bool menu = false;    // a menu bar
    };
    WineTable(const WinePrefix& prefix, const Options& options);
    ~WineTable();
    WineTable(const WineTable&) = delete;
    WineTable& operator=(const WineTable&) = delete;

    // The `wine` process, which runs the table itself (Debian's `wine`
    // execs its loader: one process id throughout).
    pid_t pid() const { return child_.pid(); }
    // "reset": the box back to "999", its menu closed, the focus off it;
    // "pot TEXT". Waits for the program's "ok".
    void command(const std::string& line);
    // What the box holds, as the program last wrote it.
    std::string box_text() const;
    // The box's text once it has been `want` (or at the limit), and then
    // stayed as it is for `quiet`: keys still on their way would change it.
    std::string settled_box(const std::string& want, std::chrono::milliseconds limit,
                            std::chrono::milliseconds quiet);
    // Every text the box held, in order, as the program told it.
    std::vector<std::string> box_history();
    std::string output();

private:
    std::filesystem::path box_file_;
    PipedChild child_;
};

}  // namespace vm::test
