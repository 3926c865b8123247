#include "ocr/text_util.h"

#include "util/utf8.h"

#include <cstdint>

namespace vm {
namespace {

bool is_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const auto c = decode_utf8_at(s, begin);
        if (c.length == 0 || !is_space(c.value)) break;
        begin += c.length;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        const auto c = decode_utf8_at(s, start);
        if (c.length == 0 || start + c.length != end || !is_space(c.value)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace vm
