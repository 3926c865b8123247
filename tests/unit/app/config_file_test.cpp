#include "startup/config_file.h"

#include "app/fake_app_handle.h"

#include <gtest/gtest.h>

#include <string>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;

const char* const kGood = R"({"clerk_publishable_key": "pk", "clerk_jwks_url": "https://keys.example/jwks.json", "database_filename": "hands.db"})";

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override { reset_app_config_for_tests(); }
    void TearDown() override { reset_app_config_for_tests(); }
    test::FakeAppHandle app;
};

struct LoadCase {
    const char* what;
    std::string text;
    const char* error;  // nullptr: loads; else the error text begins with it
};

TEST_F(ConfigFile, LoadConfigCases) {
    const LoadCase cases[] = {
        {"the three texts", kGood, nullptr},
        {"members in another order, white space around",
         "\n  {\"database_filename\": \"hands.db\",\n \"clerk_jwks_url\": \"https://keys.example/jwks.json\", "
         "\"clerk_publishable_key\": \"pk\"}  \n",
         nullptr},
        {"a fourth member is ignored",
         R"({"clerk_publishable_key": "pk", "clerk_jwks_url": "https://keys.example/jwks.json", "database_filename": "hands.db", "extra": [1, {"a": null}]})",
         nullptr},
        {"the array form", R"(["pk", "https://keys.example/jwks.json", "hands.db"])", nullptr},
        {"a number-typed member",
         R"({"clerk_publishable_key": "pk", "clerk_jwks_url": "https://keys.example/jwks.json", "database_filename": 5})",
         "Failed to parse config: invalid type: number `5`, expected a text at line 1 column "},
        {"the unused key missing", R"({"clerk_jwks_url": "https://keys.example/jwks.json", "database_filename": "hands.db"})",
         "Failed to parse config: missing field `clerk_publishable_key` at line 1 column "},
        {"a member given twice",
         R"({"clerk_publishable_key": "pk", "clerk_jwks_url": "a", "database_filename": "hands.db", "clerk_jwks_url": "b"})",
         "Failed to parse config: duplicate field `clerk_jwks_url` at line 1 column "},
        {"a byte-order mark", std::string("\xEF\xBB\xBF") + kGood,
         "Failed to parse config: expected a value at line 1 column 1"},
        {"valid JSON that is not an object", "42", "Failed to parse config: invalid type: number `42`"},
        {"null", "null", "Failed to parse config: invalid type: null"},
        {"an array of two texts", R"(["pk", "https://keys.example/jwks.json"])",
         "Failed to parse config: invalid length 2, expected an array of three texts"},
        {"an array of four texts", R"(["pk", "u", "hands.db", "more"])",
         "Failed to parse config: invalid length 4, expected an array of three texts"},
        {"an array holding a number", R"(["pk", 7, "hands.db"])",
         "Failed to parse config: invalid type: number `7`, expected a text for `clerk_jwks_url`"},
        {"text after the value", std::string(kGood) + " {}", "Failed to parse config: trailing characters at line 1 column "},
        {"a cut-off file", R"({"clerk_publishable_key": "pk", )",
         "Failed to parse config: end of file while reading an object at line 1 column 32"},
        {"an empty file", "", "Failed to parse config: end of file while reading a value at line 1 column 0"},
        {"not UTF-8", "{\"clerk_publishable_key\": \"\xFF\"}", "Failed to read config from \""},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset_app_config_for_tests();
        app.write_config(c.text);
        auto r = load_config(app.resource_folder());
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_NE(loaded_app_config(), nullptr);
            EXPECT_EQ(loaded_app_config()->clerk_publishable_key, "pk");
            EXPECT_EQ(configured_jwks_url().value(), "https://keys.example/jwks.json");
            EXPECT_EQ(configured_database_filename(), "hands.db");
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
            EXPECT_EQ(loaded_app_config(), nullptr) << "a failed load leaves the slot empty";
        }
    }
}

TEST_F(ConfigFile, FaultPositionsNameTheLineAndColumn) {
    // The bad value ends on line 4, column 24 (the `5`).
    const std::string text =
        "{\n"
        "  \"clerk_publishable_key\": \"pk\",\n"
        "  \"clerk_jwks_url\": \"u\",\n"
        "  \"database_filename\": 5\n"
        "}\n";
    auto r = parse_app_config(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid type: number `5`, expected a text at line 4 column 24");

    auto missing = parse_app_config("{\n  \"clerk_publishable_key\": \"pk\",\n  \"clerk_jwks_url\": \"u\"\n}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "missing field `database_filename` at line 4 column 1");
}

TEST_F(ConfigFile, TextsWithEscapesReadAsWritten) {
    auto r = parse_app_config(
        R"({"clerk_publishable_key": "a\"b\\c\u00e9\ud83d\ude00", "clerk_jwks_url": "u", "database_filename": "d"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->clerk_publishable_key, "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(parse_app_config(R"(["\ud83d", "u", "d"])").ok()) << "a lone surrogate";
    EXPECT_FALSE(parse_app_config("[\"a\tb\", \"u\", \"d\"]").ok()) << "a raw control character";
}

TEST_F(ConfigFile, DeepNestingFailsInsteadOfOverflowing) {
    std::string text = "[\"pk\", \"u\", \"d\", " + std::string(100000, '[');
    EXPECT_FALSE(parse_app_config(text).ok());
}

TEST_F(ConfigFile, AbsentFileNamesTheQuotedPath) {
    auto r = load_config(app.resource_folder());
    ASSERT_FALSE(r.ok());
    const auto path = app.resource_folder() / "resources" / "config.json";
    EXPECT_EQ(r.error(), "Failed to read config from \"" + path.string() + "\": No such file or directory");
}

TEST_F(ConfigFile, SecondLoadKeepsTheFirst) {
    app.write_config(kGood);
    ASSERT_TRUE(load_config(app.resource_folder()).ok());
    app.write_config(R"(["pk2", "u2", "d2"])");
    auto again = load_config(app.resource_folder());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Config already loaded");
    EXPECT_EQ(configured_database_filename(), "hands.db");
}

TEST(QuotedPath, DoublesEveryBackslash) {
    EXPECT_EQ(quoted_path("/opt/app/resources"), "\"/opt/app/resources\"");
    EXPECT_EQ(quoted_path("C:\\Program Files\\app"), "\"C:\\\\Program Files\\\\app\"");
    EXPECT_EQ(quoted_path("\\\\?\\C:\\x"), "\"\\\\\\\\?\\\\C:\\\\x\"");
}

TEST_F(ConfigFile, GetAppConfigReturnsTheFileAsItIsNow) {
    app.write_config(kGood);
    ASSERT_TRUE(load_config(app.resource_folder()).ok());

    // Edited while running: the command sees the new text, the slot keeps
    // what start-up read.
    app.write_config(
        R"({"database_filename": "other.db", "clerk_jwks_url": "https://new.example/jwks", "clerk_publishable_key": "pk", "fourth": {"n": 1.5}})");
    auto r = get_app_config(app);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(),
              R"({"database_filename":"other.db","clerk_jwks_url":"https://new.example/jwks","clerk_publishable_key":"pk","fourth":{"n":1.5}})");
    EXPECT_EQ(configured_database_filename(), "hands.db");
    EXPECT_EQ(configured_jwks_url().value(), "https://keys.example/jwks.json");

    app.write_config("42");
    auto number = get_app_config(app);
    ASSERT_TRUE(number.ok()) << number.error();
    EXPECT_EQ(*number, Json(42));

    app.write_config("{\"a\": 1,}");
    auto bad = get_app_config(app);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("Failed to parse config: ", 0), 0u) << bad.error();

    app.write_config(std::string("\xEF\xBB\xBF") + kGood);
    EXPECT_FALSE(get_app_config(app).ok()) << "a byte-order mark";

    app.resource_error = "no resource folder";
    auto no_dir = get_app_config(app);
    ASSERT_FALSE(no_dir.ok());
    EXPECT_EQ(no_dir.error(), "Failed to get resource dir: no resource folder");
}

TEST(ShippedConfig, LoadsAndNamesASecureKeySetAddress) {
    reset_app_config_for_tests();
    auto r = load_config(VM_SOURCE_DIR);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(configured_jwks_url().value().rfind("https://", 0), 0u);
    EXPECT_EQ(configured_database_filename(), "db.db");
    reset_app_config_for_tests();
}

}  // namespace
}  // namespace vm
