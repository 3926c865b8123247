// One hand with accented player and table names, written in each encoding
// the client uses, read by run_import, by the folder monitor and by
// hh_dump: each stores (or prints) the names as the decoded text.

#include "support/test_db.h"

#include "import/hand_history_monitor.h"
#include "hands/unreadable_file.h"
#include "import/import.h"
#include "store/kv_store.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <sys/wait.h>

namespace vm {
namespace {

using testing::RecordingSink;
using testing::TempDir;
using namespace std::chrono;

// The hand as UTF-8 text, `names` seated in seats 1 to 3 (the first is the
// user and wins), at a table of the given name.
std::string hand_text(const std::string& id, const std::vector<std::string>& names, const std::string& table) {
    std::string t;
    t += "#Game No : " + id + "\n";
    t += "***** 888poker Hand History for Game " + id + " *****\n";
    t += "$0.01/$0.02 Blinds No Limit Holdem - *** 24 08 2025 07:06:37\n";
    t += "Table " + table + " 6 Max (Real Money)\n";
    t += "Seat 1 is the button\n";
    t += "Total number of players : 3\n";
    for (size_t i = 0; i < names.size(); ++i) t += "Seat " + std::to_string(i + 1) + ": " + names[i] + " ( $2 )\n";
    t += names[1] + " posts small blind [$0.01]\n";
    t += names[2] + " posts big blind [$0.02]\n";
    t += "** Dealing down cards **\n";
    t += "Dealt to " + names[0] + " [ Ah, Ad ]\n";
    t += names[0] + " raises [$0.06]\n";
    t += names[1] + " folds\n";
    t += names[2] + " folds\n";
    t += "** Summary **\n";
    t += names[0] + " collected [ $0.03 ]\n";
    return t;
}

std::string to_utf16(const std::string& utf8, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](uint32_t u) {
        char hi = char(u >> 8), lo = char(u & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        cp = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

struct FileCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> names;  // as stored, UTF-8
    bool unreadable = false;
};

std::vector<FileCase> file_cases() {
    const std::vector<std::string> accented = {"Jos\xC3\xA9", "M\xC3\xBCller", "\xC3\x85sa \xC3\x98ye"};
    const std::string table = "Se\xC3\xB1ora";
    std::vector<FileCase> cases;
    // Windows-1252: the same letters, one byte each
    cases.push_back({"Windows-1252 names and table",
                     hand_text("501", {"Jos\xE9", "M\xFCller", "\xC5sa \xD8ye"}, "Se\xF1ora"), accented});
    cases.push_back({"the five unassigned bytes", hand_text("502", {"A\x81\x8D\x8F\x90\x9Dz", "Bob", "Cy\x80"}, "Oslo"),
                     {"A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz", "Bob", "Cy\xE2\x82\xAC"}});
    cases.push_back({"UTF-16 LE with its mark", to_utf16(hand_text("503", accented, table), false), accented});
    cases.push_back({"UTF-16 BE with its mark", to_utf16(hand_text("504", accented, table), true), accented});
    cases.push_back({"UTF-8 without a mark", hand_text("505", accented, table), accented});
    cases.push_back({"UTF-8 with a mark", "\xEF\xBB\xBF" + hand_text("506", accented, table), accented});
    cases.push_back({"CR-only line ends", [&] {
                         std::string t = hand_text("507", accented, table);
                         for (char& c : t) if (c == '\n') c = '\r';
                         return t;
                     }(),
                     accented});
    // Read between two of the client's writes: the next hand begun, cut
    // between the two bytes of an "Ã©".
    cases.push_back({"UTF-8 cut in a character at the end",
                     hand_text("508", accented, table) + "#Game No : 509\n***** 888poker Hand History for Game 509 *****\n"
                                                         "Seat 1: Jos\xC3",
                     accented});
    cases.push_back({"an I/O error", "", {}, true});
    return cases;
}

void write_case(const std::filesystem::path& file, const FileCase& c) {
    if (c.unreadable) {
        test::make_unreadable_file(file);
        return;
    }
    testing::write_file(file, c.bytes);
}

std::set<std::string> stored_names(const std::filesystem::path& app_data) {
    auto conn = establish_connection(app_data);
    auto st = conn->prepare("SELECT name FROM player");
    std::set<std::string> names;
    while (st && *st->step()) names.insert(st->column_text(0));
    return names;
}

// Standard output and error of a tool run, and its status.
struct ToolRun {
    std::string out, err;
    int status = -1;
};
ToolRun run_tool(const std::string& command, const std::filesystem::path& scratch) {
    const auto out = scratch / "tool.out", err = scratch / "tool.err";
    const int rc = std::system((command + " > '" + out.string() + "' 2> '" + err.string() + "'").c_str());
    ToolRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream o(out), e(err);
    r.out.assign(std::istreambuf_iterator<char>(o), {});
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    return r;
}

class Encodings : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        auto c = establish_connection(app_data.path());
        ASSERT_TRUE(c);
        ASSERT_TRUE(run_migrations(*c));
        write_case(file(), GetParam());
    }
    std::filesystem::path file() const { return hands.path() / "hands.txt"; }
    std::set<std::string> expected() const { return {GetParam().names.begin(), GetParam().names.end()}; }

    TempDir app_data{"enc-db"};
    TempDir hands{"enc-hands"};
};

TEST_P(Encodings, ImportStoresTheDecodedNames) {
    RecordingSink sink;
    auto r = run_import({hands.path().string()}, sink, connection_opener(app_data.path()));
    if (GetParam().unreadable) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Task failed: " + file().string() + ": Input/output error");
        EXPECT_TRUE(stored_names(app_data.path()).empty());
        return;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(stored_names(app_data.path()), expected());
}

TEST_P(Encodings, MonitorStoresTheDecodedNames) {
    // A clock an hour behind the file's time, so the first pass reads it.
    auto now = system_clock::now() - hours(1);
    MonitorClock clock{[&] { return now; }, [&](milliseconds d) { now += d; }, {}};
    KvStores stores(app_data.path());
    auto store = stores.open(kMonitorStore);
    ASSERT_TRUE(store) << store.error();
    HandHistoryMonitor monitor(connection_opener(app_data.path()), {hands.path().string()}, clock, std::nullopt,
                               *store);
    {
        std::lock_guard lock(monitor.shared()->running_mutex);
        monitor.shared()->running = true;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(HandHistoryMonitor::run_pass(*monitor.shared()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (GetParam().unreadable) {
        EXPECT_EQ(err, "Error reading hand histories: " + file().string() + ": Input/output error\n");
        EXPECT_TRUE(stored_names(app_data.path()).empty());
        return;
    }
    EXPECT_EQ(err, "");
    // The file's last hand waits, kept in the store's strict JSON.
    std::ifstream saved(app_data.path() / kMonitorStore);
    const auto kept = nlohmann::json::parse(saved, nullptr, false);
    ASSERT_TRUE(kept.is_object() && kept.contains(kHeldBackHandsKey)) << kept;
    EXPECT_TRUE(kept[kHeldBackHandsKey].contains(file().string())) << kept;
    // The file's one hand is its last: taken once the file has been quiet.
    for (int i = 0; i < 2; ++i) {
        now += kQuietBeforeLastHand / 2;
        EXPECT_TRUE(HandHistoryMonitor::run_pass(*monitor.shared()));
    }
    EXPECT_EQ(stored_names(app_data.path()), expected());
}

TEST_P(Encodings, HhDumpPrintsTheDecodedNames) {
    ToolRun run = run_tool(std::string("'") + VM_HH_DUMP + "' '" + file().string() + "'", hands.path());
    if (GetParam().unreadable) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, file().string() + ": Input/output error\n");
        return;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto game = nlohmann::json::parse(run.out);
    std::set<std::string> names;
    for (const auto& p : game["players"]) names.insert(p["name"].get<std::string>());
    EXPECT_EQ(names, expected());
}

INSTANTIATE_TEST_SUITE_P(Files, Encodings, ::testing::ValuesIn(file_cases()), [](const auto& info) {
    std::string n;
    for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

}  // namespace
}  // namespace vm
