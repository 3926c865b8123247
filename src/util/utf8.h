#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// One code point read from UTF-8 text; `length` 0 where the bytes at that
// place are no well-formed sequence (overlong forms, surrogates and values
// above U+10FFFF included).
struct Utf8CodePoint {
    uint32_t value = 0;
    std::size_t length = 0;
};

Utf8CodePoint decode_utf8_at(std::string_view text, std::size_t index);

bool is_valid_utf8(std::string_view text);

// The length of the character begun but not finished at the very end of the
// text: a lead byte followed by fewer continuation bytes than it needs, each
// one that a well-formed sequence could hold there. 0 when the text does not
// end so.
std::size_t unfinished_utf8_end(std::string_view text);

// Each byte that starts no well-formed sequence becomes U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// The text with every control character (C0, DEL and C1) and every byte
// that starts no well-formed sequence shown as an escape: "\r", "\n",
// "\t", "\x1b" for the other C0 and DEL, "\u0085" for C1 written as UTF-8,
// "\xe9" for a stray byte. Text from outside (a file name, a file's own
// lines) written to a terminal can then neither move its cursor nor change
// its colours.
std::string inert_text(std::string_view text);

// The code points of the text; nothing when it is not valid UTF-8.
std::optional<std::vector<uint32_t>> utf8_code_points(std::string_view text);

}  // namespace vm
