#include "util/utf8.h"

#include <cstring>

namespace vm {

Utf8CodePoint decode_utf8_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return {};
    uint32_t cp = len == 1 ? b : b & (0x7fu >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80) return {};
        cp = (cp << 6) | (c & 0x3f);
    }
    static constexpr uint32_t min_of_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_of_len[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {};
    return {cp, len};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        // Plain ASCII eight bytes at a time: most of a hand-history file.
        if (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = decode_utf8_at(s, i);
        if (c.length == 0) return false;
        i += c.length;
    }
    return true;
}

std::size_t unfinished_utf8_end(std::string_view s) {
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        const auto b = static_cast<unsigned char>(s[s.size() - back]);
        if ((b & 0xc0) == 0x80) continue;  // a continuation byte: the lead lies further back
        const std::size_t len = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
        if (len <= back) return 0;
        if (back > 1) {
            // The second byte's range narrows after these leads: beyond it the
            // sequence could never end well-formed.
            const auto c = static_cast<unsigned char>(s[s.size() - back + 1]);
            const unsigned char low = b == 0xe0 ? 0xa0 : b == 0xf0 ? 0x90 : 0x80;
            const unsigned char high = b == 0xed ? 0x9f : b == 0xf4 ? 0x8f : 0xbf;
            if (c < low || c > high) return 0;
        }
        return back;
    }
    return 0;
}

std::string replace_invalid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = decode_utf8_at(s, i);
        if (c.length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, c.length));
            i += c.length;
        }
    }
    return out;
}

std::string inert_text(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    auto hex_byte = [](std::string& out, const char* prefix, unsigned v) {
        out += prefix;
        out.push_back(kHex[(v >> 4) & 0xF]);
        out.push_back(kHex[v & 0xF]);
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b == '\r') out += "\\r";
            else if (b == '\n') out += "\\n";
            else if (b == '\t') out += "\\t";
            else if (b < 0x20 || b == 0x7F) hex_byte(out, "\\x", b);
            else out.push_back(char(b));
            ++i;
            continue;
        }
        const auto c = decode_utf8_at(s, i);
        if (c.length == 0) {
            hex_byte(out, "\\x", b);
            ++i;
        } else if (c.value >= 0x80 && c.value <= 0x9F) {
            hex_byte(out, "\\u00", c.value);
            i += c.length;
        } else {
            out.append(s.substr(i, c.length));
            i += c.length;
        }
    }
    return out;
}

std::optional<std::vector<uint32_t>> utf8_code_points(std::string_view s) {
    std::vector<uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = decode_utf8_at(s, i);
        if (c.length == 0) return std::nullopt;
        out.push_back(c.value);
        i += c.length;
    }
    return out;
}

}  // namespace vm
