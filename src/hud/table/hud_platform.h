#pragma once

#include "platform/window_list.h"
#include "screen_reader/bet_typing.h"
#include "screen_reader/capture_engine.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vm {

// The pauses of the HUD's loops; tests shorten them.
struct HudTiming {
    std::chrono::milliseconds monitor_pause{1000};
    std::chrono::milliseconds creation_wait{10000};
    std::chrono::milliseconds worker_pause{1000};
    std::chrono::milliseconds recorder_pause{200};
    std::chrono::milliseconds recorder_idle{100};
    // How long a table hidden at one look must stay hidden before its
    // overlays leave: a window manager that re-parents its clients (at its
    // start or restart) or maps a new one shows it unmapped for a moment.
    std::chrono::milliseconds hide_confirmation{500};
};

// What the HUD needs of the desktop: the window list, captures and bet
// typing. The program uses this system's; unit tests give the fake desktop.
struct HudPlatform {
    std::function<Result<std::unique_ptr<platform::WindowList>>()> window_list;
    CapturePlatform capture;
    BetTypingPlatform typing;
    HudTiming timing;
    // The wait before the second look at a table that reads hidden; tests
    // change the desktop meanwhile.
    std::function<void(std::chrono::milliseconds)> pause;
};

std::shared_ptr<const HudPlatform> default_hud_platform();

}  // namespace vm
