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
};

// What the HUD needs of the desktop: the window list, captures and bet
// typing. The program uses this system's; unit tests give the fake desktop.
struct HudPlatform {
    std::function<Result<std::unique_ptr<platform::WindowList>>()> window_list;
    CapturePlatform capture;
    BetTypingPlatform typing;
    HudTiming timing;
};

std::shared_ptr<const HudPlatform> default_hud_platform();

}  // namespace vm
