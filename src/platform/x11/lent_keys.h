#pragma once

// The key codes lent characters that no key of the layout gives: which
// keysym each carries, and when each was last typed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vm::platform::x11 {

// Lent keys belong to the program, not to one bet: a client that reads its
// input late looks the key up only then. Each keeps its character until the
// program ends, or until the map no longer gives it (a map replaced gives
// those key codes what it will).
class LentKeys {
public:
    using Code = uint8_t;       // an X key code
    using Sym = unsigned long;  // an X keysym
    struct Lent {
        Sym sym = 0;
        uint64_t used = 0;  // the clock when last lent or typed
    };

    // Held from a look-up to the lending it leads to.
    std::mutex m;

    const std::map<Code, Lent>& keys() const { return keys_; }
    // Forgets each key for which carries(code, sym) is false.
    template <class Carries>
    void forget_unless(Carries carries) {
        for (auto it = keys_.begin(); it != keys_.end();)
            it = carries(it->first, it->second.sym) ? std::next(it) : keys_.erase(it);
    }
    // The code lent `sym`; nothing when none is.
    std::optional<Code> code_of(Sym sym) const;
    // A lent key went in: it is the one used last now.
    void typed(Code code);
    // Where `count` characters are to be lent: the spare codes first, in
    // their order, then the lent keys typed longest ago, never one of
    // `keep` (those the text under way types). Nothing when they do not
    // all fit.
    std::optional<std::vector<Code>> places_for(std::size_t count, const std::vector<Code>& spare,
                                                const std::set<Code>& keep) const;
    void lend(Code code, Sym sym);
    void clear() { keys_.clear(); }
    // The record as it is, to be set back where the server refuses a lend.
    std::map<Code, Lent> copy() const { return keys_; }
    void set_back(std::map<Code, Lent> keys) { keys_ = std::move(keys); }

    // The keyboard device the keys are lent on (the XTest keyboard); -1
    // before the first lend.
    int device = -1;

private:
    std::map<Code, Lent> keys_;
    uint64_t clock_ = 0;
};

// The process's one record.
LentKeys& lent_keys();

}  // namespace vm::platform::x11
