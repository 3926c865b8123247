#pragma once

#include "util/result.h"

#include <cstdint>
#include <string_view>

namespace vm::platform {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

enum class MouseButton { Left, Middle, Right };

// Keys the system presses by name; text goes through type_text.
enum class Key { Control, Shift, Alt, A, Enter, Escape, Backspace };

// Simulated mouse and keyboard input in absolute screen coordinates. Every
// key or button it still holds is let go when it is destroyed, so a failure
// half-way through a sequence cannot leave a modifier down.
class InputSimulator {
public:
    virtual ~InputSimulator() = default;
    virtual Result<Point> cursor_position() = 0;
    virtual Result<void> move_mouse(Point to) = 0;
    virtual Result<void> click(MouseButton button) = 0;
    virtual Result<void> key_down(Key key) = 0;
    virtual Result<void> key_up(Key key) = 0;
    // Press and release.
    virtual Result<void> key_click(Key key) = 0;
    // UTF-8 text typed character by character.
    virtual Result<void> type_text(std::string_view text) = 0;
};

}  // namespace vm::platform
