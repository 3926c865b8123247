#pragma once

#include <stdexcept>
#include <string>

namespace vm {

// A hand whose text the mapping cannot follow. It is thrown rather than
// returned: the readers sit deep inside the mapping, and the guarded mapping
// turns it into one report line for the hand.
struct MappingAbandoned : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void abandon(const std::string& cause) { throw MappingAbandoned(cause); }

}  // namespace vm
