#include "platform/x11/lent_keys.h"

#include <algorithm>

namespace vm::platform::x11 {

LentKeys& lent_keys() {
    static LentKeys* keys = new LentKeys;  // outlives every simulator; the program ends without destructors
    return *keys;
}

std::optional<LentKeys::Code> LentKeys::code_of(Sym sym) const {
    for (const auto& [code, lent] : keys_)
        if (lent.sym == sym) return code;
    return std::nullopt;
}

void LentKeys::typed(Code code) {
    if (auto it = keys_.find(code); it != keys_.end()) it->second.used = ++clock_;
}

std::optional<std::vector<LentKeys::Code>> LentKeys::places_for(std::size_t count, const std::vector<Code>& spare,
                                                               const std::set<Code>& keep) const {
    std::vector<Code> places(spare.begin(), spare.begin() + std::min(count, spare.size()));
    if (places.size() == count) return places;
    std::vector<std::pair<uint64_t, Code>> taken_back;
    for (const auto& [code, lent] : keys_)
        if (!keep.count(code)) taken_back.emplace_back(lent.used, code);
    if (places.size() + taken_back.size() < count) return std::nullopt;
    std::sort(taken_back.begin(), taken_back.end());
    for (std::size_t i = 0; places.size() < count; ++i) places.push_back(taken_back[i].second);
    return places;
}

void LentKeys::lend(Code code, Sym sym) { keys_[code] = {sym, ++clock_}; }

}  // namespace vm::platform::x11
