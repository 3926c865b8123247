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

}  // namespace
}  // namespace vm
