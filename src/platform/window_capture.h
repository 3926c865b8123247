#pragma once

#include "util/result.h"

#include <cstdint>
#include <memory>

namespace vm::platform {

// A window's pixels as the platform hands them over: B, G, R, A bytes per
// pixel, rows top to bottom, each row starting `row_pitch` bytes after the
// previous one (the pitch may exceed width * 4). `data` stays valid until the
// next grab on the same capture or its destruction.
struct SurfaceView {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t row_pitch = 0;
    size_t size = 0;     // bytes readable at data
    bool opaque = true;  // the fourth byte carries no alpha: read it as 255
    // The window has not been drawn on since the grab before: the same
    // pixels (a platform that cannot tell leaves it false).
    bool unchanged = false;
};

// The own image of one window, whatever covers it. A capture keeps its
// connection to the display for its whole life; grabs on one capture are not
// concurrent (the caller serialises them).
class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    virtual Result<SurfaceView> grab() = 0;
};

// Starts capturing the window; an error text when it cannot be captured.
using WindowCaptureFactory = Result<std::unique_ptr<WindowCapture>> (*)(uint32_t window_id);

}  // namespace vm::platform
