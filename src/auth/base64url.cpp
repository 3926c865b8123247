#include "auth/base64url.h"

#include <array>
#include <cstdint>

namespace vm {
namespace {

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}

constexpr auto TABLE = make_table();

}  // namespace

Result<std::string> decode_base64url(std::string_view text) {
    if (text.size() % 4 == 1) return Result<std::string>::failure("invalid Base64url length");
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::int8_t v = TABLE[static_cast<unsigned char>(text[i])];
        if (v < 0) return Result<std::string>::failure("invalid Base64url symbol at offset " + std::to_string(i));
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return Result<std::string>::failure("invalid Base64url trailing bits");
    return out;
}

}  // namespace vm
