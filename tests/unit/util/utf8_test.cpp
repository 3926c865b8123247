#include "util/utf8.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

struct Case {
    const char* name;
    std::string text;
    bool valid;
    std::string replaced;
};

TEST(Utf8, ValidityAndReplacementAgree) {
    const Case cases[] = {
        {"ascii", "abc", true, "abc"},
        {"two_byte", "caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"four_byte", "\xF0\x9F\x83\x8F", true, "\xF0\x9F\x83\x8F"},
        {"lone_continuation", "a\x80" "b", false, "a\xEF\xBF\xBD" "b"},
        {"truncated_at_end", "a\xC3", false, "a\xEF\xBF\xBD"},
        {"overlong_slash", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong_three", "\xE0\x80\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above_max", "\xF4\x90\x80\x80", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"windows_1252_byte", "Jos\xE9", false, "Jos\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(replace_invalid_utf8(c.text), c.replaced);
        EXPECT_EQ(utf8_code_points(c.text).has_value(), c.valid);
    }
}

TEST(Utf8, CodePoints) {
    EXPECT_EQ(utf8_code_points("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x83\x8F"),
              (std::vector<uint32_t>{'a', 0xE9, 0x20AC, 0x1F0CF}));
}

// What reaches a terminal from outside text: no byte that a terminal
// acts on, and no byte that is not UTF-8, only their escapes.
TEST(Utf8, InertTextShowsControlsAndStrayBytesAsEscapes) {
    struct InertCase {
        std::string text;
        std::string shown;
    };
    const InertCase cases[] = {
        {"Table Oslo caf\xC3\xA9 \xE2\x82\xAC", "Table Oslo caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 as it is
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},                       // ESC, BEL
        {"a\rb\nc\td", "a\\rb\\nc\\td"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xC2\x9B" "31m \xC2\x85", "c1 \\u009b31m \\u0085"},  // C1 written as UTF-8
        {"caf\xE9.txt", "caf\\xe9.txt"},                          // Latin-1
        {"cut \xC3", "cut \\xc3"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                      // a surrogate
        {"back\\slash", "back\\slash"},
    };
    for (const InertCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(inert_text(c.text), c.shown);
        EXPECT_TRUE(is_valid_utf8(inert_text(c.text)));
    }
}

}  // namespace
}  // namespace vm
