#pragma once

#include <cstddef>
#include <string_view>

namespace vm {

// How deep the arguments a page sends may nest. Reading, copying and
// writing JSON recurse once per level, so text nested a hundred thousand
// levels deep would overflow the stack; no argument of ours needs more than
// a handful of levels.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when the JSON text opens more than `max_depth` arrays and objects
// inside one another. Brackets inside strings do not count; the text need
// not be valid JSON (the parser judges that afterwards).
bool json_nesting_exceeds(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace vm
