#pragma once

// A window with the options the HUD gives its overlay windows, for the
// windows the end-to-end tests open themselves.

#include "core/window_host.h"

#include <string>

namespace vm::e2e_host {

inline WindowSpec overlay_spec(const std::string& label, const std::string& route, double x, double y, double width,
                               double height) {
    WindowSpec spec;
    spec.label = label;
    spec.route = route;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.transparent = true;
    spec.decorations = false;
    spec.always_on_top = true;
    spec.resizable = false;
    spec.skip_taskbar = true;
    spec.shadow = false;
    spec.focusable = false;
    return spec;
}

}  // namespace vm::e2e_host
