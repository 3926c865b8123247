#include "update/archive.h"
#include "update/install.h"
#include "temp_folder/temp_folder.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vm {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string path;
    char type = 'f';  // f file, x executable file, d folder, l link, h hard link
    std::string content;  // the file's bytes, or the link's target
};

std::string tar_gz(const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    std::string out;
    out.resize(1 << 20);
    size_t used = 0;
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        if (e.type == 'd') {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.type == 'l') {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            archive_entry_set_perm(entry, 0777);
        } else if (e.type == 'h') {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.c_str());
            archive_entry_set_perm(entry, 0644);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.type == 'x' ? 0755 : 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, entry);
        if (e.type == 'f' || e.type == 'x') archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir : test::TempFolder {
    TempDir() : TempFolder("update") {}
};

TEST(PackagePaths, KeepsEveryEntryInsideItsFolder) {
    struct Case {
        const char* path;
        std::optional<std::string> normalised;
    };
    const Case cases[] = {
        {"bin/prog", "bin/prog"}, {"./bin//prog", "bin/prog"}, {"a/./b/", "a/b"}, {"..", std::nullopt},
        {"a/../b", std::nullopt}, {"../x", std::nullopt},       {"/etc/passwd", std::nullopt}, {"", std::nullopt},
        {".", std::nullopt},      {"a/..", std::nullopt},      {"..a/b", "..a/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_entry_path(c.path), c.normalised) << c.path;

    for (const char* good : {"libfoo.so.1", "sub/file", "./x", "..a"}) EXPECT_TRUE(safe_link_target(good)) << good;
    for (const char* bad : {"/usr/lib/x", "../x", "a/../../x", "a/..", ""}) EXPECT_FALSE(safe_link_target(bad)) << bad;
}

TEST(UnpackPackage, TakesFilesFoldersAndInsideLinks) {
    TempDir dir;
    const auto r = unpack_package(tar_gz({{"./", 'd', ""},
                                          {"prog", 'x', "#!/bin/sh\n"},
                                          {"res/config.json", 'f', "{}"},
                                          {"res/current", 'l', "config.json"}}),
                                  dir.path());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read(dir.path() / "res" / "config.json"), "{}");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "res" / "current"));
    EXPECT_TRUE((fs::status(dir.path() / "prog").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST(UnpackPackage, RefusesWhatLeadsOut) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* error;
    };
    const Case cases[] = {
        {"a parent part", {{"../evil", 'f', "x"}}, "the package holds a path that leads out of its folder: ../evil"},
        {"an absolute path", {{"/tmp/evil", 'f', "x"}}, "the package holds a path that leads out of its folder: /tmp/evil"},
        {"a link out", {{"l", 'l', "../../etc"}}, "the package holds a link that leads out of its folder: l"},
        {"an absolute link", {{"l", 'l', "/etc"}}, "the package holds a link that leads out of its folder: l"},
        {"writing through a link", {{"l", 'l', "sub"}, {"l/x", 'f', "x"}}, "the package writes through a link: l/x"},
        {"a hard link", {{"a", 'f', "x"}, {"b", 'h', "a"}}, "the package holds a hard link: b"},
        {"the same path twice", {{"a", 'f', "x"}, {"./a", 'f', "y"}}, "the package holds a twice"},
    };
    for (const Case& c : cases) {
        TempDir parent;
        const fs::path into = parent.path() / "into";
        fs::create_directory(into);
        auto r = unpack_package(tar_gz(c.entries), into);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        // Nothing appeared beside the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(parent.path()), fs::directory_iterator()), 1) << c.name;
    }
    TempDir dir;
    EXPECT_FALSE(unpack_package("not an archive at all", dir.path()));
}

TEST(InstallPackage, SwapsTheFolderAndKeepsTheOldOne) {
    TempDir root;
    const fs::path app = root.path() / "app";
    fs::create_directory(app);
    std::ofstream(app / "prog") << "old";
    fs::permissions(app / "prog", fs::perms::owner_all);

    auto installed = install_package(tar_gz({{"prog", 'x', "new"}, {"VERSION", 'f', "0.2.0"}}), app, "prog");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, app / "prog");
    EXPECT_EQ(read(app / "prog"), "new");
    EXPECT_EQ(read(app / "VERSION"), "0.2.0");
    EXPECT_EQ(read(root.path() / "app.old" / "prog"), "old");
    EXPECT_FALSE(fs::exists(root.path() / ".app.update"));
}

TEST(InstallPackage, LeavesTheFolderAsItWasOnFailure) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* error;
    };
    const Case cases[] = {
        {"no program", {{"other", 'x', "new"}}, "the package holds no program prog"},
        {"a program that is not executable", {{"prog", 'f', "new"}}, "the package holds no program prog"},
        {"an entry that leads out", {{"prog", 'x', "new"}, {"../x", 'f', ""}},
         "the package holds a path that leads out of its folder: ../x"},
    };
    for (const Case& c : cases) {
        TempDir root;
        const fs::path app = root.path() / "app";
        fs::create_directory(app);
        std::ofstream(app / "prog") << "old";
        auto r = install_package(tar_gz(c.entries), app, "prog");
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_EQ(read(app / "prog"), "old") << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1) << c.name;
    }
}

}  // namespace
}  // namespace vm
