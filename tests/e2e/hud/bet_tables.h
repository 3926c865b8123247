#pragma once

// The tables of other clients that bet tests type into, beside the fake
// table of HudRun: the Qt and GTK tables of tools/toolkit_tables and
// Chromium's app window, and the monitor's label of a window by its title.

#include "hud_support.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hud {

// The label the monitor lists a window of this title under; empty when it
// lists none within the limit.
std::string label_by_title(HudRun& run, const std::string& title, std::chrono::milliseconds limit = 30s);

// A table program of tools/toolkit_tables at (x, y), its box at the layout's
// bet-input point holding "999": its text is read back from the file the
// table writes on each change, SIGUSR1 puts "999" back and the focus off
// the box.
class ToolkitTable {
public:
    ToolkitTable(const std::string& display, const char* program, const std::string& title, int x, int y);
    std::string label() const { return "hud_" + std::to_string(window_); }
    pid_t pid() const { return child_->pid(); }
    // Waits until the table has done it.
    void reset();
    std::string box() const;
    // The text once it is `want` (or at the limit) and has stayed for `quiet`.
    std::string settled_box(const std::string& want, std::chrono::milliseconds limit = 2s,
                            std::chrono::milliseconds quiet = 300ms);

private:
    e2e::TempFolder dir_;
    std::filesystem::path text_ = dir_.path() / "box.txt";
    std::unique_ptr<e2e::Child> child_;
    unsigned long window_ = 0;
};

// The command line of Chromium's app window of `url`, 1000 x 700 at (x, y),
// with its own profile folder and its DevTools on `port` of the loopback,
// and without what a closed network or a root user would stop.
std::vector<std::string> chromium_app_command(const std::string& chromium, const std::string& url,
                                              const std::filesystem::path& profile, int port, int x, int y);

}  // namespace hud
