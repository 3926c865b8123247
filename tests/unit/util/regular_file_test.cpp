#include "util/regular_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vm {
namespace {

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/regular-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// A file's size says nothing of what it takes on the disk (a sparse disk
// image), and a file may grow while it is read: neither is read past the
// limit, and the refusal names the limit.
TEST_F(RegularFile, AFileAboveTheLimitIsRefusedWhateverItsSize) {
    constexpr std::uint64_t limit = 64 * 1024 * 1024;
    struct Case {
        const char* name;
        std::uintmax_t size;
        bool refused;
    };
    const Case cases[] = {
        {"terabyte.img", std::uintmax_t(1) << 40, true},
        {"thirty-gigabytes.img", std::uintmax_t(30) << 30, true},
        {"one-above.txt", limit + 1, true},
        {"at-the-limit.txt", limit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        std::ofstream(path, std::ios::binary) << "";
        std::filesystem::resize_file(path, c.size);
        auto read = read_regular_file(path.string(), limit);
        if (c.refused) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), path.string() + ": the file is larger than 64 MB");
        } else {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->size(), limit);
            EXPECT_LE(read->capacity(), limit + 1);
        }
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace vm
