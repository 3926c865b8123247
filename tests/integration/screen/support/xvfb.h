#pragma once

#include "xvfb/xvfb.h"

namespace vm::test {

// Installs one private X server for the whole test binary (a GoogleTest
// environment) and points DISPLAY at it.
void use_private_display();

}  // namespace vm::test
