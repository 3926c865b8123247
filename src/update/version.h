#pragma once

#include <optional>
#include <string_view>

namespace vm {

// Compares dotted versions part by part as numbers ("0.1.10" is newer than
// "0.1.9"; a missing part counts as 0). Nothing when either text is not a
// version: empty, a part that is not digits, or a part too large.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace vm
