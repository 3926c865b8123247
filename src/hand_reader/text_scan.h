#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Small matchers over UTF-8 text shared by the hand readers.
namespace vm::text {

inline bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when byte offset i starts a character (or is the end).
inline bool is_char_boundary(std::string_view s, size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Length in bytes of the Unicode white-space character at i, 0 when there is
// none. The client's files are UTF-8; names and amounts may carry no-break
// spaces and the like.
size_t space_at(std::string_view s, size_t i);
// Length of the white-space character that ends just before `end`, or 0.
size_t space_before(std::string_view s, size_t end);

std::string_view trim(std::string_view s);

// An optional sign and decimal digits, nothing else, within 32 bits.
std::optional<int32_t> parse_i32(std::string_view s);

// Splits at runs of white space, ignoring it at both ends; calls f(word) for
// each word until f returns false.
template <class F>
void for_each_word(std::string_view s, F&& f) {
    size_t i = 0, n = s.size();
    while (i < n) {
        size_t w;
        while (i < n && (w = space_at(s, i)) != 0) i += w;
        if (i >= n) break;
        size_t start = i;
        while (i < n && space_at(s, i) == 0) ++i;
        if (!f(s.substr(start, i - start))) return;
    }
}

// A player's line begins with the player's name and a blank; a name that only
// ends another name ("Bob" in "BigBob") does not make the line Bob's.
inline bool is_players_line(std::string_view line, std::string_view name, std::string_view rest = {}) {
    if (name.empty() || line.size() < name.size() + 1 + rest.size()) return false;
    if (line.compare(0, name.size(), name) != 0 || line[name.size()] != ' ') return false;
    return line.compare(name.size() + 1, rest.size(), rest) == 0;
}

}  // namespace vm::text
