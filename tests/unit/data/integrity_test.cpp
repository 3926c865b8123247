// The quick check that start-up leaves running beside the program.

#include "data/integrity.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>

using namespace vm;
using namespace vm::testing;

namespace {

std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class QuickCheck : public DbTest {
protected:
    std::filesystem::path file() { return database_path(dir.path()); }

    void fill_and_checkpoint() {
        ASSERT_TRUE(db().exec("CREATE TABLE t (a TEXT); CREATE INDEX t_a ON t (a);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                              "INSERT INTO t SELECT printf('row %d %s', i, hex(randomblob(20))) FROM n;"
                              "PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

TEST_F(QuickCheck, SoundFileGivesNothing) {
    fill_and_checkpoint();
    auto r = quick_check_database(file());
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(*r);
}

TEST_F(QuickCheck, DamageIsReportedOnceInOneLineAndTheFileLeftAsItIs) {
    fill_and_checkpoint();
    conn.reset();
    // Garbage over a page in the middle; the header stays sound, so the
    // program still starts on this file.
    std::string data = bytes_of(file());
    ASSERT_GT(data.size(), 40u * 4096);
    for (size_t i = 20 * 4096; i < 21 * 4096; ++i) data[i] = char(i * 7 + 3);
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << data;
    const std::string before = bytes_of(file());

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> lines;
    start_background_quick_check(file(), [&](const std::string& line) {
        std::lock_guard lock(m);
        lines.push_back(line);
        cv.notify_all();
    }, std::chrono::milliseconds(0));
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !lines.empty(); }));
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "Database check of " + file().string() + " found damage: ";
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; the file is left as it is")) << lines[0];
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    EXPECT_EQ(lines[0].find("*** in database"), std::string::npos) << "names the first problem: " << lines[0];
    EXPECT_GT(lines[0].size(), prefix.size() + 27) << lines[0];
    EXPECT_TRUE(bytes_of(file()) == before);
}

}  // namespace
