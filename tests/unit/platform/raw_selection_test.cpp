#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include "platform/x11/desk_x11.h"

#include <X11/extensions/XInput2.h>

namespace vm::platform::x11 {
namespace {

using Selections = std::vector<std::vector<int>>;

// A touch that begins after the click stops the bet as a button does, but
// a server older than XInput 2.2 has no touch events and refuses a call
// that names one: there the buttons and keys are asked for alone, and on a
// newer server the touch's own call, which replaces the first call's mask,
// still names them.
TEST(RawSelections, TouchesAreAskedForInACallOfTheirOwnFromXInput22On) {
    const Selections keys_only = {{XI_RawButtonPress, XI_RawKeyPress}};
    const Selections with_touch = {{XI_RawButtonPress, XI_RawKeyPress},
                                   {XI_RawButtonPress, XI_RawKeyPress, XI_RawTouchBegin}};
    struct Case {
        int major, minor;
        Selections want;
    } cases[] = {
        {2, 0, keys_only}, {2, 1, keys_only}, {2, 2, with_touch}, {2, 4, with_touch}, {3, 0, with_touch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(raw_selections(c.major, c.minor), c.want);
    }
}

}  // namespace
}  // namespace vm::platform::x11
