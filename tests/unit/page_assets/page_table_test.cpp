#include "page_assets/page_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vm::page_assets {
const PageTable& fixture_page_table();
const PageTable& bare_page_table();
}  // namespace vm::page_assets

namespace {

using namespace vm::page_assets;
namespace fs = std::filesystem;

const fs::path kPages = fs::path(VM_SOURCE_DIR) / "tests/unit/page_assets/pages";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string on_disk(std::string_view entry) {
    return read_file(kPages / fs::path(std::string(entry.substr(1))));
}

TEST(PageTable, EveryFileIsFoundByItsExactPathWithItsBytes) {
    std::size_t count = 0;
    for (const auto& item : fs::recursive_directory_iterator(kPages)) {
        if (!item.is_regular_file()) continue;
        std::string path = "/" + fs::relative(item.path(), kPages).generic_string();
        auto bytes = look_up(fixture_page_table(), path);
        ASSERT_TRUE(bytes) << path;
        EXPECT_EQ(*bytes, read_file(item.path())) << path;
        ++count;
    }
    EXPECT_EQ(count, fixture_page_table().files.size());
}

TEST(PageTable, AnythingButTheExactPathIsAbsent) {
    for (const char* path : {"", "index.html", "/", "/INDEX.html", "/index.htm", "/index.html/",
                             "/hud", "/hud/", "/mixed/case.js", "/_app/env.js ", "/nowhere"}) {
        EXPECT_EQ(find(fixture_page_table(), path), nullptr) << path;
        EXPECT_FALSE(look_up(fixture_page_table(), path)) << path;
    }
    EXPECT_EQ(find(PageTable{}, "/index.html"), nullptr);
}

TEST(PageTable, IdenticalFilesShareOneStream) {
    const PageFile* root = find(fixture_page_table(), "/index.html");
    ASSERT_NE(root, nullptr);
    for (const char* route : {"/rng/index.html", "/hud/index.html", "/betSize/index.html",
                              "/potOdds/index.html", "/analytics/index.html", "/settings/index.html"}) {
        const PageFile* file = find(fixture_page_table(), route);
        ASSERT_NE(file, nullptr) << route;
        EXPECT_EQ(file->offset, root->offset) << route;
        EXPECT_EQ(file->compressed_size, root->compressed_size) << route;
    }
}

TEST(PageTable, ADamagedStreamIsAbsentNotGarbage) {
    PageTable table = fixture_page_table();
    const PageFile* file = find(table, "/_app/immutable/chunks/a.js");
    ASSERT_NE(file, nullptr);

    PageTable short_blob = table;
    short_blob.blob = table.blob.substr(0, file->offset);
    EXPECT_FALSE(look_up(short_blob, file->path));

    std::string flipped(table.blob);
    for (std::uint32_t i = 0; i < file->compressed_size; ++i) flipped[file->offset + i] ^= 0x5A;
    PageTable bad = table;
    bad.blob = flipped;
    EXPECT_FALSE(look_up(bad, file->path));
}

struct KeyCase {
    const char* request;
    const char* key;
};

TEST(PageServer, RequestKeys) {
    const KeyCase cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/hud/", "/hud"},
        {"/settings", "/settings"},
        {"hud", "/hud"},
        {"//", "/"},
        {"/a//b/", "/a/b"},
        {"/%5Fapp/env.js", "/_app/env.js"},
        {"/%5fapp", "/_app"},
        {"/a%2Fb", "/a/b"},
        {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
        {"/caf%E9.txt", "/caf\xEF\xBF\xBD.txt"},
        {"/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"/100%", "/100%"},
        {"/100%4", "/100%4"},
        {"/100%zz", "/100%zz"},
        {"/100%25", "/100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(request_key(c.request), c.key) << c.request;
}

struct ServeCase {
    const char* request;
    const char* entry;
    const char* content_type;
};

TEST(PageServer, LookupOrderAndContentTypes) {
    const ServeCase cases[] = {
        // route documents
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/rng/", "/rng/index.html", "text/html"},
        {"/hud/", "/hud/index.html", "text/html"},
        {"/betSize/", "/betSize/index.html", "text/html"},
        {"/potOdds/", "/potOdds/index.html", "text/html"},
        // trailing slashes
        {"/analytics", "/analytics/index.html", "text/html"},
        {"/settings", "/settings/index.html", "text/html"},
        {"/_app/env.js/", "/_app/env.js", "text/javascript"},
        {"/about", "/about.html", "text/html"},
        {"/about/", "/about.html", "text/html"},
        {"/hud/index", "/hud/index.html", "text/html"},
        // percent escapes
        {"/%5Fapp/env.js", "/_app/env.js", "text/javascript"},
        {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"},
        {"/a%20b.txt", "/a b.txt", "text/plain"},
        {"/100%25.txt", "/100%.txt", "text/plain"},
        {"/100%.txt", "/100%.txt", "text/plain"},
        {"//_app//version.json", "/_app/version.json", "application/json"},
        // fallbacks to the page document
        {"/missing.js", "/index.html", "text/html"},
        {"/nowhere/", "/index.html", "text/html"},
        {"/caf%E9.txt", "/index.html", "text/html"},
        {"/mixed/case.js", "/index.html", "text/html"},
        {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
        // other files
        {"/Mixed/Case.js", "/Mixed/Case.js", "text/javascript"},
        {"/_app/immutable/assets/0.css", "/_app/immutable/assets/0.css", "text/css"},
        {"/_app/immutable/chunks/a.js", "/_app/immutable/chunks/a.js", "text/javascript"},
        {"/fonts/x.woff2", "/fonts/x.woff2", "font/woff2"},
    };
    for (const auto& c : cases) {
        auto response = serve(fixture_page_table(), c.request);
        ASSERT_TRUE(response) << c.request;
        EXPECT_EQ(response->path, c.entry) << c.request;
        EXPECT_EQ(response->content_type, c.content_type) << c.request;
        EXPECT_EQ(response->body, on_disk(c.entry)) << c.request;
    }
}

TEST(PageServer, SmallFilesArriveExactly) {
    auto env = serve(fixture_page_table(), "/_app/env.js");
    ASSERT_TRUE(env);
    EXPECT_EQ(env->body, "export const env={}");
    auto version = serve(fixture_page_table(), "/_app/version.json");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->body, R"({"version":"1700000000000"})");
}

TEST(PageServer, WithoutAPageDocumentAnUnknownPathIsNotFound) {
    EXPECT_TRUE(serve(bare_page_table(), "/only.js"));
    EXPECT_TRUE(serve(bare_page_table(), "/only.js/"));
    EXPECT_FALSE(serve(bare_page_table(), "/only"));
    EXPECT_FALSE(serve(bare_page_table(), "/"));
    EXPECT_FALSE(serve(bare_page_table(), "/missing.js"));
    EXPECT_FALSE(serve(PageTable{}, "/"));
}

TEST(PageServer, ContentTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/index.html", "text/html"},   {"/x.js", "text/javascript"},
        {"/x.mjs", "text/javascript"},    {"/x.css", "text/css"},
        {"/x.json", "application/json"},  {"/x.woff", "font/woff"},
        {"/x.svg", "image/svg+xml"},      {"/x.png", "image/png"},
        {"/x", "application/octet-stream"}, {"/js", "application/octet-stream"},
        {"/x.js.map", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type(path), type) << path;
}

}  // namespace
