#pragma once

#include <string>

namespace vm {

// The text of the X resource database the desktop set (the first screen's
// RESOURCE_MANAGER, where `xrdb` writes), read now on the toolkit's
// connection; empty without one.
std::string x_resource_database();

}  // namespace vm
