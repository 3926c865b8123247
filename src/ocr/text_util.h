#pragma once

#include <string_view>

namespace vm {

// White space (the Unicode White_Space characters) removed at both ends of
// a UTF-8 text; inner white space stays.
std::string_view trim_white_space(std::string_view text);

}  // namespace vm
