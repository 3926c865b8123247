// The program started on databases it cannot use: each ends start-up with
// one line that names the file and SQLite's reason, a failure status, and
// the file as it was. Damage that leaves the file usable is found by the
// quick check after start-up, which only reports it.

#include "e2e_support.h"

#include "data/connection.h"
#include "data/migrations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A database migrated up to the first `migrations` (all when 0), with its
// log folded in, as a file alone.
std::string database_bytes(size_t migrations = 0, const std::string& extra_sql = "") {
    TempFolder dir;
    {
        auto c = vm::establish_connection(dir.path());
        EXPECT_TRUE(c) << c.error();
        const auto& all = vm::compiled_migrations();
        auto r = migrations ? vm::run_migrations(*c, {all.begin(), all.begin() + long(migrations)}) : vm::run_migrations(*c);
        EXPECT_TRUE(r) << r.error();
        if (!extra_sql.empty()) {
            EXPECT_TRUE(c->exec(extra_sql));
        }
        EXPECT_TRUE(c->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    return bytes_of(dir.path() / "db.db");
}

// Runs the program in the sandbox and waits for it to end.
struct Ended {
    std::optional<Exit> exit;
    std::string err, out;
};
Ended run_to_end(const Sandbox& box, const Xvfb& x, const std::string& program) {
    ProgramRun run = start_program(box, x, program);
    Ended e;
    e.exit = run.child->wait_for_exit(60s);
    if (!e.exit) run.child->stop();
    e.err = run.stderr_text();
    e.out = run.stdout_text();
    return e;
}

// The start-up lines that matter here: every standard-error line but the
// web engine's own chatter.
std::vector<std::string> our_lines(const std::string& err) {
    std::vector<std::string> out;
    for (const auto& l : lines_of(err)) {
        if (l.starts_with("Failed to run migrations") || l.starts_with("The database ") ||
            l.starts_with("Database check of ") || l.starts_with("Error connecting to "))
            out.push_back(l);
    }
    return out;
}

TEST(StartupDatabase, DamagedFilesEndStartUpWithTheirReasonAndStayAsTheyWere) {
    const std::string good = database_bytes();
    std::string header_damaged = good;
    header_damaged.replace(0, 16, "not SQLite text!");
    std::string random(8192, '\0');
    for (size_t i = 0; i < random.size(); ++i) random[i] = char((i * 2654435761u) >> 13);
    std::string newer = database_bytes(0, "INSERT INTO schema_migrations VALUES ('20990101000000', 'x')");
    const std::string newest = vm::compiled_migrations().back().version;

    struct Case {
        const char* name;
        std::string file;
        std::function<std::string(const std::string& db)> line;
    };
    const Case cases[] = {
        {"random bytes", random,
         [](const std::string& db) { return "Failed to run migrations: " + db + ": file is not a database"; }},
        {"damaged header", header_damaged,
         [](const std::string& db) { return "Failed to run migrations: " + db + ": file is not a database"; }},
        {"truncated", good.substr(0, 3 * 4096),
         [](const std::string& db) { return "Failed to run migrations: " + db + ": database disk image is malformed"; }},
        {"newer schema", newer,
         [&](const std::string& db) {
             return "The database " + db +
                    " was written by a newer version of Vessa Marinet (schema version 20990101000000; this version "
                    "knows up to " + newest + "); it is left unchanged";
         }},
    };
    Xvfb x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        fs::create_directories(box.app_data());
        write_bytes(box.database(), c.file);
        const Ended e = run_to_end(box, x, VM_PROGRAM);
        std::printf("[%s] status %d, standard error: %s\n", c.name, e.exit ? e.exit->code : -1,
                    our_lines(e.err).empty() ? "(none)" : our_lines(e.err).front().c_str());
        ASSERT_TRUE(e.exit) << "the program did not end";
        EXPECT_TRUE(e.exit->exited);
        EXPECT_EQ(e.exit->code, 1);
        EXPECT_EQ(our_lines(e.err), std::vector<std::string>{c.line(box.database().string())}) << e.err;
        EXPECT_TRUE(bytes_of(box.database()) == c.file) << "the file was changed";
    }
}

TEST(StartupDatabase, DamageInsideAUsableFileIsReportedAfterStartUp) {
    // Rows enough for pages past the schema; garbage over one in the middle.
    std::string file = database_bytes(
        0, "CREATE TABLE filler (a TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "INSERT INTO filler SELECT hex(randomblob(40)) FROM n;");
    ASSERT_GT(file.size(), 60u * 4096);
    const size_t page = file.size() / 4096 - 10;
    for (size_t i = page * 4096; i < (page + 1) * 4096; ++i) file[i] = char(i * 7 + 3);
    Xvfb x;
    Sandbox box;
    fs::create_directories(box.app_data());
    write_bytes(box.database(), file);
    ProgramRun run = start_program(box, x, VM_PROGRAM);
    const std::string prefix = "Database check of " + box.database().string() + " found damage: ";
    const bool reported = eventually([&] { return run.stderr_text().find(prefix) != std::string::npos; }, 30s);
    EXPECT_TRUE(reported) << run.stderr_text();
    const auto lines = our_lines(run.stderr_text());
    ASSERT_EQ(lines.size(), 1u) << run.stderr_text();
    std::printf("[damage inside] %s\n", lines[0].c_str());
    EXPECT_TRUE(lines[0].ends_with("; the file is left as it is")) << lines[0];
    EXPECT_EQ(lines[0].find("*** in database"), std::string::npos) << "names the problem itself: " << lines[0];
    // Start-up went on: the main page serves calls.
    Cdp main = e2e::page(run.devtools_port, "app://localhost/", &run);
    EXPECT_EQ(invoke(main, "get_app_config")["ok"], true);
    EXPECT_TRUE(run.child->running());
    run.child->stop();
    // Only the header's change counter and the like may differ where
    // SQLite's own log went in; the damaged page is as it was.
    const std::string after = bytes_of(box.database());
    ASSERT_GE(after.size(), (page + 1) * 4096);
    EXPECT_TRUE(after.compare(page * 4096, 4096, file, page * 4096, 4096) == 0);
}

// ---- a read-only folder and a full disk --------------------------------------

// How this run can mount a small file system of its own for the program:
// as root in a mount namespace, else in a user and mount namespace; empty
// when neither works here.
std::vector<std::string> namespace_command() {
    if (::geteuid() == 0 && std::system("unshare -m true >/dev/null 2>&1") == 0) return {"unshare", "-m"};
    if (std::system("unshare -rm true >/dev/null 2>&1") == 0) return {"unshare", "-rm"};
    return {};
}

TEST(StartupDatabase, ReadOnlyFolderAndFullDiskSayWhy) {
    const auto ns = namespace_command();
    if (ns.empty()) {
        std::printf("skipped: neither root nor unshare -rm can mount a file system here\n");
        GTEST_SKIP() << "neither root nor unshare -rm can mount a file system here";
    }
    // Written at an earlier version, so start-up has migrations to write.
    const std::string early = database_bytes(5);
    struct Case {
        const char* name;
        const char* after_copy;  // shell lines run on the mounted folder before the program
        std::string reason;
    };
    const Case cases[] = {
        {"read-only folder", "mount -o remount,ro \"$APP\"", "unable to open database file (the file or its folder is read-only)"},
        {"full disk", "dd if=/dev/zero of=\"$APP/filler\" bs=4096 2>/dev/null || true", "disk I/O error (No space left on device)"},
    };
    Xvfb x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        fs::create_directories(box.app_data());
        const fs::path stage = box.root.path() / "stage.db";
        write_bytes(stage, early);
        const fs::path inner = box.root.path() / "inner.sh";
        const fs::path wrapper = box.root.path() / "wrapper.sh";
        const fs::path report = box.root.path() / "report";
        write_file(inner, "set -e\nAPP='" + box.app_data().string() +
                              "'\nmount -t tmpfs -o size=16m tmpfs \"$APP\"\ncp '" + stage.string() + "' \"$APP/db.db\"\n" +
                              c.after_copy + "\nsha256sum < \"$APP/db.db\" > '" + report.string() +
                              ".before'\nset +e\n'" + VM_PROGRAM + "'\nstatus=$?\nsha256sum < \"$APP/db.db\" > '" +
                              report.string() + ".after'\nls -A \"$APP\" > '" + report.string() +
                              ".entries'\nexit $status\n");
        std::string command;
        for (const auto& part : ns) command += part + " ";
        write_file(wrapper, "#!/bin/sh\nexec " + command + "sh '" + inner.string() + "'\n");
        ::chmod(wrapper.c_str(), 0755);
        const Ended e = run_to_end(box, x, wrapper.string());
        const auto lines = our_lines(e.err);
        std::printf("[%s] status %d, standard error: %s\n", c.name, e.exit ? e.exit->code : -1,
                    lines.empty() ? "(none)" : lines.front().c_str());
        ASSERT_TRUE(e.exit) << "the program did not end";
        EXPECT_EQ(e.exit->code, 1) << e.err;
        EXPECT_EQ(lines, std::vector<std::string>{"Failed to run migrations: " + box.database().string() + ": " + c.reason})
            << e.err;
        const std::string before = read_file(report.string() + ".before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(read_file(report.string() + ".after"), before) << "the file was changed";
        std::printf("[%s] folder after: %s\n", c.name, read_file(report.string() + ".entries").c_str());
    }
}

}  // namespace
}  // namespace e2e
