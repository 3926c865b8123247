#include "util/text_decode.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

using namespace vm;

namespace {

TEST(DecodeText, EachEncodingTheClientWrites) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", "Seat 1: Bob", "Seat 1: Bob"},
        {"UTF-8 kept with its mark", "\xEF\xBB\xBF" "Jos\xC3\xA9", "\xEF\xBB\xBF" "Jos\xC3\xA9"},
        {"Windows-1252 letters", "Jos\xE9 M\xFCller \xC5sa", "Jos\xC3\xA9 M\xC3\xBCller \xC3\x85sa"},
        {"Windows-1252 80..9F", "\x80\x8A\x9C\x9F", "\xE2\x82\xAC\xC5\xA0\xC5\x93\xC5\xB8"},
        {"the five unassigned bytes", "\x81\x8D\x8F\x90\x9D",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Windows-1251 reads as Latin-1 letters", "\xC8\xE2\xE0\xED", "\xC3\x88\xC3\xA2\xC3\xA0\xC3\xAD"},
        {"UTF-16 LE with a pair", std::string("\xFF\xFE" "A\0\x3D\xD8\x00\xDE", 8), "A\xF0\x9F\x98\x80"},
        {"UTF-16 BE", std::string("\xFE\xFF\0A\0\xE9", 6), "A\xC3\xA9"},
        {"UTF-16 unpaired surrogates and a lone byte", std::string("\xFF\xFE\x00\xDC" "A\0\x00\xD8", 9),
         "\xEF\xBF\xBD" "A\xEF\xBF\xBD\xEF\xBF\xBD"},  // the high half, then the lone byte
        {"UTF-8 mark then a stray byte", "\xEF\xBB\xBF" "a\xFF", "\xEF\xBB\xBF" "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = decode_text(c.bytes);
        EXPECT_EQ(got, c.text);
        EXPECT_TRUE(is_valid_utf8(got));
    }
    EXPECT_FALSE(decode_text_unless_utf8("plain \xC3\xA9"));
}

// A read between two of the client's writes may end inside a character.
TEST(DecodeText, ACharacterCutAtTheEndIsLeftToTheUnfinishedHand) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const std::string whole = "Seat 1: J\xC3\xB6rg ( $2 )\nSeat 2: Bo ( $2 )\n#Game No : 3\nSeat 1: J";
    const Case cases[] = {
        {"two bytes, cut after the lead", whole + "\xC3", whole},
        {"three bytes, cut after two", whole + "\xE2\x82", whole},
        {"four bytes, cut after three", whole + "\xF0\x9F\x82", whole},
        {"four bytes, cut after the lead", whole + "\xF0", whole},
        {"a lone lead byte and no other high byte is Windows-1252", "Andr\xE9", "Andr\xC3\xA9"},
        {"a lone lead byte after a mark only", "\xEF\xBB\xBF" "a\nJ\xC3", "\xEF\xBB\xBF" "a\nJ"},
        // Sequences that no further byte would make well-formed.
        {"a surrogate begun", "\xC3\xA9 \xED\xA0", "\xC3\x83\xC2\xA9 \xC3\xAD\xC2\xA0"},
        {"an overlong form begun", "\xC3\xA9 \xE0\x80", "\xC3\x83\xC2\xA9 \xC3\xA0\xE2\x82\xAC"},
        {"beyond U+10FFFF begun", "\xC3\xA9 \xF4\x90", "\xC3\x83\xC2\xA9 \xC3\xB4\xEF\xBF\xBD"},
        {"a lead that never begins one", "\xC3\xA9 \xC0", "\xC3\x83\xC2\xA9 \xC3\x80"},
        // Not at the very end, or with another fault before it.
        {"an unfinished character before the end", "J\xC3rg \xC3\xA9", "J\xC3\x83rg \xC3\x83\xC2\xA9"},
        {"a stray byte before the cut", "\xC3\xA9 \xE9 \xC3", "\xC3\x83\xC2\xA9 \xC3\xA9 \xC3\x83"},
        {"a cut after a mark with a stray byte", "\xEF\xBB\xBF" "\xFF \xC3",
         "\xEF\xBB\xBF" "\xEF\xBF\xBD \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = decode_text(c.bytes);
        EXPECT_EQ(got, c.text);
        EXPECT_TRUE(is_valid_utf8(got));
    }
}

}  // namespace
