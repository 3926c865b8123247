#include "update/base64.h"
#include "update/updater.h"
#include "update/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vm {
namespace {

TEST(CompareVersions, ComparesDottedPartsAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"0.1.10", "0.1.9", 1},   {"0.1.9", "0.1.10", -1}, {"0.1.9", "0.1.9", 0},  {"0.2.0", "0.1.99", 1},
        {"1.0", "1.0.0", 0},      {"1.0.1", "1.0", 1},     {"v0.2.0", "0.1.9", 1}, {"010.0", "9.0", 1},
        {"", "0.1.9", std::nullopt},       {"0..1", "0.1", std::nullopt},    {"0.1.9-beta", "0.1.9", std::nullopt},
        {"0.1.", "0.1", std::nullopt},     {"1.2x", "1.2", std::nullopt},    {"99999999999999999999", "1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(DecodeBase64, DecodesPaddedTextAndRefusesTheRest) {
    EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
    EXPECT_EQ(decode_base64(" aGk=\n"), "hi");
    EXPECT_EQ(decode_base64("aGVsbA=="), "hell");
    for (const char* bad : {"aGVsbG8", "aGV=bG8=", "a*==", "aGVsbG8=aGk="}) {
        EXPECT_FALSE(decode_base64(bad)) << bad;
    }
}

std::string manifest_with(const std::string& platforms, const std::string& version = "\"0.2.0\"") {
    return R"({"version": )" + version + R"(, "notes": "Fixes", "pub_date": "2026-12-01T00:00:00Z", "platforms": )" +
           platforms + "}";
}

TEST(ParseManifest, ReadsTheOfferAndNamesWhatIsWrong) {
    const std::string sig = "dW50cnVzdGVkIGNvbW1lbnQ6IHgK";  // "untrusted comment: x\n"
    auto offer = parse_manifest(
        manifest_with(R"({"linux-x86_64": {"url": "https://h/updates/vm-0.2.0.tar.gz?x=1", "signature": ")" + sig + "\"}}"),
        "linux-x86_64");
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(offer->version, "0.2.0");
    EXPECT_EQ(offer->notes, "Fixes");
    EXPECT_EQ(offer->pub_date, "2026-12-01T00:00:00Z");
    EXPECT_EQ(offer->file_name, "vm-0.2.0.tar.gz");
    EXPECT_EQ(offer->signature, "untrusted comment: x\n");

    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"[1]", "The update manifest is not valid: it is not a JSON object"},
        {manifest_with("{}", "1"), "The update manifest is not valid: it has no version"},
        {manifest_with("{}", "\"soon\""), "The update manifest is not valid: it has no version"},
        {manifest_with(R"({"windows-x86_64": {}})"), "The update manifest offers no package for linux-x86_64"},
        {manifest_with(R"({"linux-x86_64": {"url": "http://h/p.tar.gz", "signature": ")" + sig + "\"}}"),
         "The update manifest is not valid: the package's address is not an https address"},
        {manifest_with(R"({"linux-x86_64": {"url": "https://h/p.tar.gz", "signature": "#"}})"),
         "The update manifest is not valid: the package's signature is not Base64"},
        {manifest_with(R"({"linux-x86_64": {"url": "https://h/", "signature": ")" + sig + "\"}}"),
         "The update manifest is not valid: the package's address names no file"},
    };
    for (const Case& c : cases) {
        auto r = parse_manifest(c.text, "linux-x86_64");
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
}

}  // namespace
}  // namespace vm
