#include "data/uuid.h"

#include <random>

namespace vm {
namespace {

// One generator per thread, seeded from the system's entropy: identifiers
// of different threads and runs must not repeat.
std::mt19937_64& generator() {
    thread_local std::mt19937_64 gen = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    return gen;
}

}  // namespace

UuidBits draw_uuid_v4() {
    UuidBits b{generator()(), generator()()};
    b.hi = (b.hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    b.lo = (b.lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 10
    return b;
}

void format_uuid(const UuidBits& b, char* out) {
    static constexpr char hex[] = "0123456789abcdef";
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(b.hi >> (56 - 8 * i));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = uint8_t(b.lo >> (56 - 8 * i));
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
        out[o++] = hex[bytes[i] >> 4];
        out[o++] = hex[bytes[i] & 15];
    }
}

void write_uuid_v4(char* out) { format_uuid(draw_uuid_v4(), out); }

std::string new_uuid_v4() {
    std::string s(36, '0');
    write_uuid_v4(s.data());
    return s;
}

}  // namespace vm
