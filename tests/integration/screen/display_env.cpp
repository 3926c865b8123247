#include "xvfb.h"

#include <cstdlib>

namespace {

// Before main: every test of this binary runs against its own X server. The
// OCR thread limit set here reaches only child processes: the library in this
// process has read its limit already, so CTest sets it in the environment.
const bool registered = [] {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    vm::test::use_private_display();
    return true;
}();

}  // namespace
