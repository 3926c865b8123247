#pragma once

#include <cstdint>
#include <string>

namespace vm {

// A random version-4 UUID: 36 lower-case characters, 8-4-4-4-12.
std::string new_uuid_v4();
// The same written into 36 characters at out.
void write_uuid_v4(char* out);

// The 128 bits of a random version-4 UUID, and their text form.
struct UuidBits {
    uint64_t hi = 0, lo = 0;
    auto operator<=>(const UuidBits&) const = default;
};
UuidBits draw_uuid_v4();
void format_uuid(const UuidBits& bits, char* out);

}  // namespace vm
