#include "platform/x11/lent_keys.h"

#include <gtest/gtest.h>

namespace vm::platform::x11 {
namespace {

using Codes = std::vector<LentKeys::Code>;

// More characters to lend than there are spare key codes: the spare ones go
// first, then the lent keys typed longest ago; a key typed again counts as
// used then, and a key the text under way types is never taken back.
TEST(LentKeys, AKeyLentAnewIsTheOneTypedLongestAgo) {
    LentKeys lent;
    const Codes spare = {250, 249, 248};
    auto places = lent.places_for(3, spare, {});
    ASSERT_TRUE(places);
    EXPECT_EQ(*places, spare);
    lent.lend(250, 'x');
    lent.lend(249, 'y');
    lent.lend(248, 'z');
    // x, lent first, typed again since.
    lent.typed(250);

    struct Case {
        const char* what;
        std::size_t count;
        Codes spare;
        std::set<LentKeys::Code> keep;
        std::optional<Codes> places;
    } cases[] = {
        {"one spare code left", 1, {201}, {}, Codes{201}},
        {"none spare: y, typed longest ago", 1, {}, {}, Codes{249}},
        {"two: y, then z", 2, {}, {}, Codes{249, 248}},
        {"y typed by the text under way: z", 1, {}, {249}, Codes{248}},
        {"a spare code, then y", 2, {201}, {}, Codes{201, 249}},
        {"more than spare and lent together", 4, {}, {}, std::nullopt},
        {"every lent key typed by the text", 1, {}, {248, 249, 250}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lent.places_for(c.count, c.spare, c.keep), c.places);
    }

    // y lent anew as w; z is now the one typed longest ago, then x.
    lent.lend(249, 'w');
    EXPECT_EQ(lent.code_of('w'), std::optional<LentKeys::Code>(249));
    EXPECT_NE(lent.code_of('y'), std::optional<LentKeys::Code>(249));
    EXPECT_EQ(lent.places_for(2, {}, {}), (Codes{248, 250}));
    lent.typed(248);
    EXPECT_EQ(lent.places_for(1, {}, {}), (Codes{250}));
    // A key no longer carrying its character is forgotten.
    lent.forget_unless([](LentKeys::Code code, LentKeys::Sym) { return code != 250; });
    EXPECT_EQ(lent.places_for(1, {}, {}), (Codes{249}));
    EXPECT_EQ(lent.keys().size(), 2u);
}

}  // namespace
}  // namespace vm::platform::x11
