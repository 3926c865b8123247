#pragma once

// The program closed by its main window's close request while an import
// still reads: shared by the end-to-end test and the exit benchmark.

#include "e2e_support.h"

#include "hands/hand_generator.h"

#include <chrono>
#include <optional>
#include <string>

namespace e2e {

struct CloseDuringImport {
    std::optional<Exit> exit;
    std::chrono::milliseconds took{0};  // from the close request to the process's end
    bool import_was_running = false;    // progress seen, the import not completed
    std::string failure;                // what went wrong before the close, if anything
};

// Files enough that the import is still reading or saving (in batches of
// whole games) when the window closes: every hand a game of its own.
inline constexpr int kImportFiles = 400;
inline constexpr size_t kImportHandsPerFile = 250;
inline void write_import_files(const fs::path& folder) {
    for (int i = 0; i < kImportFiles; ++i) {
        vm::test::HandHistoryOptions options{.first_game_number = 1000000 + uint64_t(i) * kImportHandsPerFile,
                                             .tournament_percent = 0};
        write_file(folder / ("file-" + std::to_string(1000 + i) + ".txt"),
                   vm::test::generate_hand_history(kImportHandsPerFile, 81 + uint64_t(i), options));
    }
}

inline CloseDuringImport close_during_import(const Xvfb& x, ProgramRun& run, const fs::path& folder) {
    CloseDuringImport out;
    Cdp main = page(run.devtools_port, "app://localhost/", &run);
    std::optional<XWindowInfo> window;
    const bool shown = eventually(
        [&] {
            for (const XWindowInfo& w : x_windows(x.display())) {
                if (w.viewable && w.width == 1200 && w.height == 800) window = w;
            }
            return window.has_value();
        },
        10s);
    if (!shown) {
        out.failure = "no main window";
        return out;
    }
    // The shell sends a page only the events it listens for.
    listen_to(main, {"import-progress", "import-completed"});
    main.evaluate("(async () => { const t = await window.__vm; t.invoke('run_import', { paths: [" +
                  json(folder.string()).dump() + "] }); return 1; })()");
    if (!eventually([&] { return events_named(main, "import-progress").size() >= 3; }, 30s)) {
        out.failure = "no import progress";
        return out;
    }
    out.import_was_running = events_named(main, "import-completed").empty();
    const auto asked = std::chrono::steady_clock::now();
    if (!x_request_close(x.display(), window->id)) {
        out.failure = "the close request was not sent";
        return out;
    }
    out.exit = run.child->wait_for_exit(20s);
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    return out;
}

}  // namespace e2e
