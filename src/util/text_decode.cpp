#include "util/text_decode.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstdint>

namespace vm {
namespace {

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

std::string from_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit_at = [&](size_t i) {
        auto a = uint32_t(static_cast<unsigned char>(bytes[i]));
        auto b = uint32_t(static_cast<unsigned char>(bytes[i + 1]));
        return big_endian ? (a << 8) | b : (b << 8) | a;
    };
    size_t i = 2;  // after the byte-order mark
    while (i + 1 < bytes.size()) {
        uint32_t u = unit_at(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                uint32_t low = unit_at(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            append_utf8(out, kReplacement);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    if (i < bytes.size()) append_utf8(out, kReplacement);
    return out;
}

// Bytes 80..9F of Windows-1252; 0 marks the five it leaves unassigned.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string from_cp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            uint32_t cp = kCp1252High[c - 0x80];
            append_utf8(out, cp ? cp : kReplacement);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> decode_text_unless_utf8(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return from_utf16(bytes, false);
    if (bytes.starts_with("\xFE\xFF")) return from_utf16(bytes, true);
    if (is_valid_utf8(bytes)) return std::nullopt;
    // A read between two of the client's writes can end inside a character:
    // those bytes belong to the hand still being written, read again once
    // whole. A text with no other character beyond ASCII tells nothing of
    // its code page, so its last byte is one of Windows-1252's.
    if (const std::size_t cut = unfinished_utf8_end(bytes)) {
        const std::string_view whole = bytes.substr(0, bytes.size() - cut);
        const bool multi_byte = std::any_of(whole.begin(), whole.end(), [](char c) { return (c & 0x80) != 0; });
        if (multi_byte && is_valid_utf8(whole)) return std::string(whole);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) return replace_invalid_utf8(bytes);
    return from_cp1252(bytes);
}

std::string decode_text(std::string_view bytes) {
    auto decoded = decode_text_unless_utf8(bytes);
    return decoded ? std::move(*decoded) : std::string(bytes);
}

}  // namespace vm
