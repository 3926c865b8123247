// How far outside input may go: nesting depth of argument texts and the
// length of inputs quoted in error texts.

#include "util/json_depth.h"
#include "util/quoted_input.h"

#include <gtest/gtest.h>

using namespace vm;

namespace {

std::string nested(size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonNesting, CountsOpenBracketsOutsideStrings) {
    struct Case {
        const char* name;
        std::string text;
        bool exceeds;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"flat object", R"({"a": [1, 2, {"b": null}]})", false},
        {"at the limit", nested(kMaxJsonDepth), false},
        {"one past the limit", nested(kMaxJsonDepth + 1), true},
        {"objects past the limit", std::string(kMaxJsonDepth + 1, '{'), true},
        {"a hundred thousand levels", nested(100000), true},
        {"brackets inside a text", "{\"a\": \"" + std::string(100000, '[') + "\"}", false},
        {"an escaped quote does not end the text", "[\"\\\"" + std::string(1000, '[') + "\"]", false},
        {"deep inside a sibling", "[1, " + nested(kMaxJsonDepth) + "]", true},
        {"siblings do not add up", "[" + nested(kMaxJsonDepth - 1) + ", " + nested(kMaxJsonDepth - 1) + "]", false},
        {"many shallow siblings", std::string("[") + [] {
             std::string s;
             for (int i = 0; i < 1000; ++i) s += "[[1]],";
             return s + "0";
         }() + "]",
         false},
        {"unbalanced closers do not go below zero", std::string(1000, ']') + nested(kMaxJsonDepth), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_nesting_exceeds(c.text), c.exceeds);
    }
}

TEST(QuotedInput, LongInputsAreCutWithAMark) {
    EXPECT_EQ(quoted_input("/home/bob/hands"), "/home/bob/hands");
    EXPECT_EQ(quoted_input(std::string(1000, 'a')), std::string(1000, 'a'));
    EXPECT_EQ(quoted_input(std::string(1001, 'a')), std::string(200, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(quoted_input(std::string(10 * 1024 * 1024, 'p')), std::string(200, 'p') + "\xE2\x80\xA6");
    // never inside a character: 199 ASCII bytes, then two-byte letters
    std::string accented = std::string(199, 'a');
    while (accented.size() < 2000) accented += "\xC3\xA9";
    EXPECT_EQ(quoted_input(accented), std::string(199, 'a') + "\xE2\x80\xA6");
}

}  // namespace
