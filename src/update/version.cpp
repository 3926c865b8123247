#include "update/version.h"

#include <cstdint>
#include <vector>

namespace vm {
namespace {

std::optional<std::vector<std::uint64_t>> parts_of(std::string_view text) {
    // A leading "v" is a common way of writing a release's version.
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::vector<std::uint64_t> parts;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0) return std::nullopt;
            parts.push_back(value);
            value = 0;
            digits = 0;
            continue;
        }
        const char c = text[i];
        if (c < '0' || c > '9' || digits >= 18) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        ++digits;
    }
    return parts;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    const auto pa = parts_of(a);
    const auto pb = parts_of(b);
    if (!pa || !pb) return std::nullopt;
    const std::size_t n = pa->size() > pb->size() ? pa->size() : pb->size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t x = i < pa->size() ? (*pa)[i] : 0;
        const std::uint64_t y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace vm
