#include "xvfb.h"

#include <cstdlib>

namespace {

// Before main: every test of this binary runs against its own X server, and
// Tesseract, when it starts, uses one thread.
const bool registered = [] {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    vm::test::use_private_display();
    return true;
}();

}  // namespace
