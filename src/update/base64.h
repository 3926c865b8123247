#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vm {

// Standard Base64 with padding; surrounding white space is ignored.
// Nothing for any other character or a wrong length.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace vm
