#include "hud/table/hud_platform.h"

#include "platform/platform.h"

namespace vm {

std::shared_ptr<const HudPlatform> default_hud_platform() {
    auto p = std::make_shared<HudPlatform>();
    p->window_list = [] { return platform::create_window_list(); };
    p->capture = default_capture_platform();
    p->typing = default_bet_typing_platform();
    return p;
}

}  // namespace vm
