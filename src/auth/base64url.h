#pragma once

#include "util/result.h"

#include <string>
#include <string_view>

namespace vm {

// Unpadded Base64url, as signed tokens and key sets carry it. Padding, the
// standard alphabet's '+' and '/', white space and stray low bits in the last
// character are all refused: a token has exactly one spelling.
Result<std::string> decode_base64url(std::string_view text);

}  // namespace vm
