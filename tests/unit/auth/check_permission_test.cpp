#include "auth/base64url.h"
#include "auth/session_token.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

TEST(CheckPermission, MatchesByteForByte) {
    struct Case {
        std::vector<std::string> held;
        bool granted;
    } cases[] = {
        {{"view:analytics"}, true},
        {{"edit:notes", "view:analytics"}, true},
        {{}, false},
        {{"View:Analytics"}, false},
        {{"view:analytics "}, false},
        {{" view:analytics"}, false},
        {{"view:"}, false},
        {{"view:analytics:all"}, false},
        {{"*"}, false},
        {{"view:*"}, false},
    };
    for (const Case& c : cases) {
        Claims claims{"user_1", 1, {c.held}};
        auto result = check_permission(claims, "view:analytics");
        EXPECT_EQ(result.ok(), c.granted) << ::testing::PrintToString(c.held);
        if (!c.granted) {
            EXPECT_EQ(result.error(), "Permission denied: 'view:analytics' required");
        }
    }
}

TEST(Base64url, DecodesTheUnpaddedUrlAlphabetOnly) {
    struct Case {
        const char* text;
        const char* decoded;  // nullptr: refused
    } cases[] = {
        {"", ""},
        {"Zg", "f"},
        {"Zm8", "fo"},
        {"Zm9v", "foo"},
        {"-_-_", "\xfb\xff\xbf"},
        {"Zg==", nullptr},
        {"+/+/", nullptr},
        {"Zm9v Zg", nullptr},
        {"Z", nullptr},
        {"Zh", nullptr},  // stray low bits
        {"Zm9", nullptr},
    };
    for (const Case& c : cases) {
        auto result = decode_base64url(c.text);
        if (c.decoded) {
            ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
            EXPECT_EQ(*result, c.decoded) << c.text;
        } else {
            EXPECT_FALSE(result.ok()) << c.text;
        }
    }
}

}  // namespace
}  // namespace vm
