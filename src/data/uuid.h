#pragma once

#include <string>

namespace vm {

// A random version-4 UUID: 36 lower-case characters, 8-4-4-4-12.
std::string new_uuid_v4();
// The same written into 36 characters at out.
void write_uuid_v4(char* out);

}  // namespace vm
