#include "store/json_text.h"
#include "core/app_config.h"
#include "store/kv_store.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <limits>
#include <thread>

#include <sys/resource.h>

namespace vm {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::shared_ptr<KvStore> open_ok(KvStores& stores, std::string_view name) {
    auto r = stores.open(name);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : nullptr;
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(KvStores, OneSharedInstancePerName) {
    TempFolder dir;
    KvStores stores(dir.path());
    auto a = open_ok(stores, "hud-config.json");
    a->set("k", 1);
    auto b = open_ok(stores, "hud-config.json");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(b->get("k"), json(1));
    auto other = open_ok(stores, "localStorage.json");
    EXPECT_NE(a.get(), other.get());
    EXPECT_FALSE(other->get("k").has_value());
}

TEST(KvStores, NamesThatLeaveTheFolderAreRefused) {
    TempFolder dir;
    KvStores stores(dir.path() / "data");
    for (std::string_view name : {"", ".", "..", "../x.json", "a/b.json", "/etc/passwd", "a\\b.json", "c:x.json"}) {
        auto r = stores.open(name);
        EXPECT_FALSE(r.ok()) << name;
        if (!r.ok()) {
            EXPECT_EQ(r.error(), "Invalid store name: " + std::string(name));
        }
    }
    EXPECT_TRUE(stores.open("settings.v2.json").ok());
}

TEST(KvStores, OnlyJsonNamesThatAreNotTheProgramsOwnFiles) {
    TempFolder dir;
    KvStores stores(dir.path());
    const std::pair<const char*, bool> cases[] = {
        {"db.db", false},        {"db.db-wal", false}, {"db.db-shm", false}, {"db.db-journal", false},
        {"webview", false},      {"x.txt", false},     {".json", false},     {"x.JSON", false},
        {"x.json.corrupt", false}, {"localStorage.json", true}, {"a.b.json", true},
    };
    for (const auto& [name, ok] : cases) {
        auto r = stores.open(name);
        EXPECT_EQ(r.ok(), ok) << name;
        if (!r.ok()) {
            EXPECT_EQ(r.error(), std::string("Invalid store name: ") + name);
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // The database may be configured under a ".json" name of its own.
    AppConfig config{"k", "http://127.0.0.1:9/jwks", "hands.json"};
    reset_app_config_for_tests();
    ASSERT_TRUE(fill_app_config(config));
    EXPECT_FALSE(stores.open("hands.json").ok());
    EXPECT_FALSE(stores.open("hands.json-wal").ok());
    EXPECT_TRUE(stores.open("db.json").ok());
    reset_app_config_for_tests();

    const std::string long_name(10 * 1024 * 1024, 'n');
    auto r = stores.open(long_name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid store name: " + std::string(200, 'n') + "\xE2\x80\xA6");
}

TEST(KvStore, AnEntryTheStoreCouldNotHaveWrittenIsLeftAlone) {
    TempFolder dir;
    fs::create_directories(dir.path() / "folder.json" / "inside");
    write_text(dir.path() / "target", "not json");
    fs::create_symlink(dir.path() / "target", dir.path() / "link.json");
    KvStores stores(dir.path());
    for (const char* name : {"folder.json", "link.json"}) {
        testing::internal::CaptureStderr();
        auto s = open_ok(stores, name);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("it is left as it is"), std::string::npos) << name << ": " << err;
        s->set("a", 1);
        EXPECT_FALSE(s->save().ok()) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.json" / "inside"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
    EXPECT_EQ(read_text(dir.path() / "target"), "not json");
    EXPECT_FALSE(fs::exists(dir.path() / "folder.json.corrupt"));
    EXPECT_FALSE(fs::exists(dir.path() / "link.json.corrupt"));
}

TEST(KvStore, CopyAsideKeepsTheFileOnceBeforeASaveReplacesIt) {
    TempFolder dir;
    write_text(dir.path() / "x.json", "{\"positions\": 5}");
    KvStores stores(dir.path());
    auto s = open_ok(stores, "x.json");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s->keep_copy_aside("positions: not an object").ok());
    ASSERT_TRUE(s->keep_copy_aside("positions: not an object").ok());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Store file " + (dir.path() / "x.json").string() +
                       " holds a value that cannot be read (positions: not an object); it was kept as " +
                       (dir.path() / "x.json.corrupt").string() + "\n");
    s->set("positions", json::object());
    ASSERT_TRUE(s->save().ok());
    EXPECT_EQ(read_text(dir.path() / "x.json.corrupt"), "{\"positions\": 5}");
    EXPECT_FALSE(fs::exists(dir.path() / "x.json.corrupt.1"));
}

TEST(KvStore, AbsentFileIsAnEmptyStoreAndOpeningWritesNothing) {
    TempFolder dir;
    KvStores stores(dir.path());
    auto s = open_ok(stores, "x.json");
    EXPECT_TRUE(s->keys().empty());
    EXPECT_FALSE(s->get("a").has_value());
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(KvStore, GetSetRemoveKeys) {
    TempFolder dir;
    KvStores stores(dir.path());
    auto s = open_ok(stores, "x.json");
    s->set("b", "two");
    s->set("a", json::array({1, 2}));
    s->set("b", "again");
    EXPECT_EQ(s->keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s->get("b"), json("again"));
    EXPECT_TRUE(s->remove("a"));
    EXPECT_FALSE(s->remove("a"));
    EXPECT_EQ(s->keys(), (std::vector<std::string>{"b"}));
    // get hands out a copy
    auto copy = *s->get("b");
    copy = 5;
    EXPECT_EQ(s->get("b"), json("again"));
}

TEST(KvStore, SaveWritesPrettyTextAndAFreshOpenReadsItBack) {
    TempFolder dir;
    {
        KvStores stores(dir.path());
        auto s = open_ok(stores, "x.json");
        s->set("zeta", json::object({{"b", 1.0}, {"a", json::array({1, -2, 0.5})}, {"e", json::object()}}));
        s->set("alpha", "caf\xc3\xa9 \"q\"\n");
        s->set("m", json::array());
        s->set("n", nullptr);
        s->set("t", true);
        s->set("big", std::uint64_t{18446744073709551615ull});
        ASSERT_TRUE(s->save().ok());
    }
    const char* expected =
        "{\n"
        "  \"alpha\": \"caf\xc3\xa9 \\\"q\\\"\\n\",\n"
        "  \"big\": 18446744073709551615,\n"
        "  \"m\": [],\n"
        "  \"n\": null,\n"
        "  \"t\": true,\n"
        "  \"zeta\": {\n"
        "    \"a\": [\n"
        "      1,\n"
        "      -2,\n"
        "      0.5\n"
        "    ],\n"
        "    \"b\": 1.0,\n"
        "    \"e\": {}\n"
        "  }\n"
        "}\n";
    EXPECT_EQ(read_text(dir.path() / "x.json"), expected);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"x.json"});

    KvStores again(dir.path());
    auto s = open_ok(again, "x.json");
    EXPECT_EQ(s->keys(), (std::vector<std::string>{"alpha", "big", "m", "n", "t", "zeta"}));
    EXPECT_EQ(s->get("zeta")->at("a").at(2), json(0.5));
    EXPECT_EQ(s->get("alpha"), json("caf\xc3\xa9 \"q\"\n"));
}

TEST(KvStore, SaveCreatesTheFolder) {
    TempFolder dir;
    KvStores stores(dir.path() / "not" / "yet");
    auto s = open_ok(stores, "x.json");
    s->set("a", 1);
    ASSERT_TRUE(s->save().ok());
    EXPECT_EQ(read_text(dir.path() / "not" / "yet" / "x.json"), "{\n  \"a\": 1\n}\n");
}

TEST(JsonText, NumbersAreShortestAndReadBackExactly) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-0.02, "-0.02"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.9294587400177462, "0.9294587400177462"},
        {0.0001, "0.0001"},
        {0.00009999, "9.999e-5"},
        {1e-5, "1e-5"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {-1e300, "-1e300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_double(c.value), c.text);
        auto back = json::parse(c.text).get<double>();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
    EXPECT_EQ(format_double(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(KvStore, ValueThatCannotBeWrittenFailsTheSaveAndLeavesTheFile) {
    struct Case {
        const char* name;
        json value;
    } cases[] = {
        {"infinity", json(std::numeric_limits<double>::infinity())},
        {"nan inside", json::object({{"a", json::array({std::numeric_limits<double>::quiet_NaN()})}})},
        {"invalid UTF-8", json("\xff\xfe")},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        KvStores stores(dir.path());
        auto s = open_ok(stores, "x.json");
        s->set("keep", 1);
        ASSERT_TRUE(s->save().ok());
        s->set("bad", c.value);
        auto r = s->save();
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(read_text(dir.path() / "x.json"), "{\n  \"keep\": 1\n}\n") << c.name;
        EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"x.json"}) << c.name;
    }
}

// A save that fails while writing (the disk full, here a file-size limit)
// must leave the old file whole and no temporary file behind.
TEST(KvStore, FailedWriteLeavesTheOldFileWhole) {
    TempFolder dir;
    KvStores stores(dir.path());
    auto s = open_ok(stores, "x.json");
    s->set("old", "value");
    ASSERT_TRUE(s->save().ok());
    const std::string old_text = read_text(dir.path() / "x.json");

    s->set("big", std::string(64 * 1024, 'x'));
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = s->save();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("Failed to write"), std::string::npos) << r.error();
    EXPECT_EQ(read_text(dir.path() / "x.json"), old_text);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"x.json"});

    // The memory kept the new value; the next save writes it.
    ASSERT_TRUE(s->save().ok());
    KvStores again(dir.path());
    EXPECT_EQ(open_ok(again, "x.json")->get("big")->get<std::string>().size(), 64u * 1024);
}

TEST(KvStore, SaveIntoAFolderThatCannotExistFails) {
    TempFolder dir;
    write_text(dir.path() / "file", "x");
    KvStores stores(dir.path() / "file");
    auto s = open_ok(stores, "x.json");
    s->set("a", 1);
    EXPECT_FALSE(s->save().ok());
    EXPECT_EQ(read_text(dir.path() / "file"), "x");
}

TEST(KvStore, UnreadableFileIsKeptAsideNotOverwritten) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated", "{\n  \"positions\": {\n    \"tables\": "},
        {"not an object", "[1, 2]"},
        {"a bare number", "42"},
        {"invalid UTF-8 in a text", "{\"a\": \"\xff\"}"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        write_text(dir.path() / "x.json", c.content);
        KvStores stores(dir.path());
        testing::internal::CaptureStderr();
        auto s = open_ok(stores, "x.json");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s->keys().empty()) << c.name;
        EXPECT_NE(err.find("could not be read"), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(read_text(dir.path() / "x.json.corrupt"), c.content) << c.name;
        s->set("a", 1);
        ASSERT_TRUE(s->save().ok()) << c.name;
        EXPECT_EQ(read_text(dir.path() / "x.json"), "{\n  \"a\": 1\n}\n") << c.name;
        EXPECT_EQ(read_text(dir.path() / "x.json.corrupt"), c.content) << c.name;
    }
}

TEST(KvStore, AnEarlierKeptFileIsNotReplaced) {
    TempFolder dir;
    write_text(dir.path() / "x.json.corrupt", "first");
    write_text(dir.path() / "x.json", "second");
    KvStores stores(dir.path());
    testing::internal::CaptureStderr();
    open_ok(stores, "x.json");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(dir.path() / "x.json.corrupt"), "first");
    EXPECT_EQ(read_text(dir.path() / "x.json.corrupt.1"), "second");
    EXPECT_FALSE(fs::exists(dir.path() / "x.json"));
}

TEST(KvStore, EmptyFileIsAnEmptyStore) {
    TempFolder dir;
    write_text(dir.path() / "x.json", "");
    KvStores stores(dir.path());
    auto s = open_ok(stores, "x.json");
    EXPECT_TRUE(s->keys().empty());
    EXPECT_FALSE(fs::exists(dir.path() / "x.json.corrupt"));
}

TEST(KvStore, ConcurrentSetsAndSavesLoseNothing) {
    TempFolder dir;
    KvStores stores(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&stores, t] {
            for (int i = 0; i < 25; ++i) {
                auto s = *stores.open("x.json");
                s->set("k" + std::to_string(t) + "_" + std::to_string(i), i);
                ASSERT_TRUE(s->save().ok());
            }
        });
    }
    for (auto& th : threads) th.join();
    KvStores again(dir.path());
    auto s = open_ok(again, "x.json");
    EXPECT_EQ(s->keys().size(), 100u);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"x.json"});
}

}  // namespace
}  // namespace vm
