#include "page_assets/embedded.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace vm::page_assets;

const PageTable& table() { return embedded_page_table(); }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

TEST(EmbeddedPages, EveryRouteIsAnsweredWithAPageDocument) {
    const char* routes[] = {"/",         "/analytics", "/analytics/", "/settings", "/settings/",
                            "/hud/",     "/betSize/",  "/potOdds/",   "/rng/",     "/nowhere/",
                            "/missing.js"};
    for (const char* route : routes) {
        auto response = serve(table(), route);
        ASSERT_TRUE(response) << route;
        EXPECT_EQ(response->content_type, "text/html") << route;
        EXPECT_TRUE(ends_with(response->path, "index.html")) << route;
        EXPECT_NE(response->body.find("<html lang=\"en\">"), std::string::npos) << route;
        EXPECT_NE(response->body.find("/_app/immutable/entry/start."), std::string::npos) << route;
        EXPECT_NE(response->body.find("base: \"\""), std::string::npos) << route;
    }
    for (const char* route : {"/hud", "/betSize", "/potOdds", "/rng", "/analytics", "/settings"}) {
        auto response = serve(table(), route);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->path, std::string(route) + "/index.html");
    }
}

TEST(EmbeddedPages, BuildVersionIsTheBuildTimeInMilliseconds) {
    auto version = look_up(table(), "/_app/version.json");
    ASSERT_TRUE(version);
    ASSERT_EQ(version->size(), 27u) << *version;
    EXPECT_EQ(version->substr(0, 12), R"({"version":")");
    EXPECT_EQ(version->substr(25), R"("})");
    for (char c : version->substr(12, 13)) EXPECT_TRUE(c >= '0' && c <= '9') << *version;
}

// The style sheet with its strings, comments and url(...) arguments blanked,
// so that only rules, selectors and values remain.
std::string css_code(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    std::size_t i = 0;
    while (i < css.size()) {
        char c = css[i];
        if (c == '"' || c == '\'') {
            std::size_t end = i + 1;
            while (end < css.size() && css[end] != c) end += css[end] == '\\' ? 2 : 1;
            out += "\"\"";
            i = end + 1;
        } else if (css.substr(i, 2) == "/*") {
            std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
        } else if (css.substr(i, 4) == "url(") {
            std::size_t end = css.find(')', i);
            out += "url()";
            i = end == std::string_view::npos ? css.size() : end + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The shell's engine (Chromium 102) has no oklch(), no CSS nesting and no
// :has(); a style sheet that uses them breaks the pages' looks silently.
TEST(EmbeddedPages, StyleSheetsUseNothingTheEngineLacks) {
    std::size_t sheets = 0;
    for (const PageFile& file : table().files) {
        if (!ends_with(file.path, ".css")) continue;
        ++sheets;
        auto text = look_up(table(), file.path);
        ASSERT_TRUE(text) << file.path;
        auto css = std::make_optional(css_code(*text));
        EXPECT_EQ(css->find("oklch("), std::string::npos) << file.path;
        EXPECT_EQ(css->find("oklab("), std::string::npos) << file.path;
        EXPECT_EQ(css->find("color-mix("), std::string::npos) << file.path;
        EXPECT_EQ(css->find(":has("), std::string::npos) << file.path;
        EXPECT_EQ(css->find('&'), std::string::npos) << file.path;
    }
    EXPECT_GT(sheets, 0u);
}

TEST(EmbeddedPages, EveryFileDecompressesAndFontsAreBundled) {
    std::size_t fonts = 0;
    for (const PageFile& file : table().files) {
        auto bytes = look_up(table(), file.path);
        ASSERT_TRUE(bytes) << file.path;
        EXPECT_EQ(bytes->size(), file.size) << file.path;
        if (ends_with(file.path, ".woff2")) ++fonts;
    }
    EXPECT_GE(fonts, 2u);
}

}  // namespace
