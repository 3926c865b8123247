#pragma once

#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vm::platform {

// One open top-level window as the desktop reports it. The rectangle is the
// window's own client area in screen pixels, without a window manager's frame;
// a minimised window, or one its window manager hides (another workspace),
// stands at x = y = -32000, as Windows reports a minimised one.
struct WindowInfo {
    uint32_t id = 0;
    std::string title;
    uint32_t process_id = 0;  // 0 when the window does not say
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool minimised = false;
    bool maximised = false;
    // Which window bears the id: a window id comes back with the next
    // client, so a number that changes whenever the id is given to a new
    // window tells the two apart. 0 when the platform cannot tell.
    uint64_t generation = 0;
    // The window that holds it among the desktop's top-level windows: its
    // window manager's frame, or the window itself. A new one (a manager
    // started or restarted) is stacked over every window shown before it,
    // the HUD's included. 0 when the platform cannot tell.
    uint32_t frame = 0;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // Every open top-level window, the top of the stacking order first.
    virtual Result<std::vector<WindowInfo>> list_windows() = 0;
    // The one window of this id as list_windows reports it, or nothing when
    // that list would not hold it. A table follows its own window once a
    // second: looking at every other window for that grows with the square
    // of the tables, so a platform may answer for the one window alone.
    virtual Result<std::optional<WindowInfo>> find_window(uint32_t id) {
        auto windows = list_windows();
        if (!windows) return Result<std::optional<WindowInfo>>::failure(windows.error());
        for (auto& w : *windows)
            if (w.id == id) return std::optional<WindowInfo>(std::move(w));
        return std::optional<WindowInfo>();
    }
};

}  // namespace vm::platform
