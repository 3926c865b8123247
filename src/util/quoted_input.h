#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vm {

// An input longer than this is quoted in an error text by its first
// kQuotedInputHead bytes (cut at a character boundary) and "…", so that a
// 10 MB argument does not come back whole in the error reply.
inline constexpr std::size_t kQuotedInputLimit = 1000;
inline constexpr std::size_t kQuotedInputHead = 200;

std::string quoted_input(std::string_view input);

}  // namespace vm
