// Starting and stopping the hand-history monitor through the dispatcher,
// with real monitors on a temporary folder whose passes the test lets run.
#include "protected_fixture.h"

#include <set>

namespace vm::test {
namespace {

using namespace std::chrono;

class HistoryMonitoring : public ProtectedCommands {
protected:
    void SetUp() override {
        ProtectedCommands::SetUp();
        load_config();
        std::filesystem::create_directories(hands);
    }

    Reply start() { return call(dispatcher, "start_hand_history_monitoring", {{"token", token}}); }
    Reply stop() { return call(dispatcher, "stop_hand_history_monitoring", {{"token", token}}); }

    Built latest() { return built_at(built_count() - 1); }

    // Lets the monitor run passes until its files have been quiet long
    // enough for their last hands to be taken; `passes` counts its passes.
    void until_quiet(const Built& m, int& passes) {
        for (int i = 0; i < 2; ++i) {
            m.gate->grant();
            ASSERT_TRUE(m.gate->wait_for_sleeps(++passes)) << "pass " << passes << " did not end";
        }
    }

    std::set<std::string> stored_ids() {
        Reply history = call(dispatcher, "get_history", Json::object());
        EXPECT_TRUE(history.ok) << history.error;
        std::set<std::string> ids;
        for (const Json& g : history.value) ids.insert(g["id"].get<std::string>());
        return ids;
    }

    void write_hands(const std::string& name, const std::string& golden, Clock::time_point changed) {
        const auto path = hands / name;
        std::ofstream(path, std::ios::binary) << golden_hands(golden);
        set_mtime(path, changed);
    }

    std::string token = token_with({"view:analytics"});
    std::filesystem::path hands = app.data_dir() / "hands";
};

const std::set<std::string> kCash = {"1001", "1002", "1003", "1004", "1005"};
// The file's last hand waits until the file has been quiet.
const std::set<std::string> kCashButLast = {"1001", "1002", "1003", "1004"};
const std::set<std::string> kBoth = {"1001", "1002", "1003", "1004", "1005", "2001", "2002"};

// The system would read a folder name only up to a NUL: another folder.
TEST_F(HistoryMonitoring, AFolderPathHoldingANulIsRefused) {
    const std::string bad = hands.string() + std::string(1, '\0') + "x";
    save_folders(nlohmann::json::array({hands.string(), bad}));
    Reply reply = start();
    EXPECT_EQ(reply.error_or_success(), "Invalid path: " + bad);
    EXPECT_EQ(slot(), nullptr);
    EXPECT_EQ(built_count(), 0u);
}

TEST_F(HistoryMonitoring, SlotTable) {
    enum class Slot { empty, same, replaced };
    enum class From { now, replaced };
    struct Step {
        const char* what;
        bool start;
        std::optional<nlohmann::json> folders;  // stored before the step
        const char* error;                      // nullptr: the reply is null
        Slot slot;
        From from = From::now;       // where a new monitor's last scan starts
        bool slot_running = true;    // the slot's monitor after the step
    } steps[] = {
        {"stop before any start", false, std::nullopt, "Hand history monitor not initialized", Slot::empty},
        {"start with no folders stored", true, std::nullopt, nullptr, Slot::replaced, From::now},
        {"folder list a text", true, nlohmann::json("/one/path"),
         "Failed to parse handHistoryFolderPaths: invalid type: text \"/one/path\", expected a list of texts",
         Slot::same},
        {"a number in the folder list", true, nlohmann::json::array({"/a", 3}),
         "Failed to parse handHistoryFolderPaths: invalid type: integer 3 at index 1, expected a text in a list of "
         "texts",
         Slot::same},
        {"start again, a missing folder too", true, nlohmann::json::array({hands.string(), "/no/such/folder"}),
         nullptr, Slot::replaced, From::replaced},
        {"stop", false, std::nullopt, nullptr, Slot::same, From::now, false},
        {"stop again", false, std::nullopt, nullptr, Slot::same, From::now, false},
        {"start after a stop", true, std::nullopt, nullptr, Slot::replaced, From::now},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.folders) save_folders(*s.folders);
        const std::shared_ptr<HandHistoryMonitor> before = slot();
        const bool was_running = before && before->running();
        const size_t built_before = built_count();
        time->advance(seconds(30));

        Reply reply = s.start ? start() : stop();
        if (s.error) {
            EXPECT_EQ(reply.error_or_success(), s.error);
        } else {
            ASSERT_TRUE(reply.ok) << reply.error;
            EXPECT_TRUE(reply.value.is_null());
        }

        const std::shared_ptr<HandHistoryMonitor> after = slot();
        switch (s.slot) {
            case Slot::empty: EXPECT_EQ(after, nullptr); break;
            case Slot::same:
                EXPECT_EQ(after, before);
                EXPECT_EQ(built_count(), built_before) << "a refused start builds nothing";
                if (before && s.start) {
                    EXPECT_EQ(before->running(), was_running);
                }
                break;
            case Slot::replaced: {
                ASSERT_EQ(built_count(), built_before + 1);
                const Built b = latest();
                ASSERT_EQ(after, b.monitor);
                ASSERT_TRUE(b.gate->wait_for_sleeps(1)) << "the first pass did not end";
                if (s.from == From::replaced) {
                    ASSERT_TRUE(b.resume_from.has_value());
                    EXPECT_EQ(*b.resume_from, before->last_scan());
                } else {
                    EXPECT_FALSE(b.resume_from.has_value()) << "no handover from a monitor that was not running";
                }
                if (before) {
                    EXPECT_FALSE(before->running());
                    // The old thread ends at its next look at the flag; one thread is left.
                    built_at(built_before - 1).gate->grant();
                    EXPECT_TRUE(wait_thread_ended(*before));
                }
                EXPECT_TRUE(thread_alive(*after));
                break;
            }
        }
        if (after) {
            EXPECT_EQ(after->running(), s.slot_running);
        }
        if (!s.start && after) {
            // a stopped monitor's thread ends at its next look at the flag
            latest().gate->grant();
            EXPECT_TRUE(wait_thread_ended(*after));
        }
    }
}

TEST_F(HistoryMonitoring, AFileWrittenIntoAStoredFolderIsSavedByTheNextPass) {
    save_folders(nlohmann::json::array({hands.string()}));
    ASSERT_TRUE(start().ok);
    const Built m = latest();
    ASSERT_TRUE(m.gate->wait_for_sleeps(1));
    EXPECT_EQ(stored_ids(), std::set<std::string>{});

    write_hands("hh.txt", "cash.txt", time->get() + seconds(5));
    m.gate->grant();
    ASSERT_TRUE(m.gate->wait_for_sleeps(2)) << "the next pass did not end";
    EXPECT_EQ(stored_ids(), kCashButLast);
    int passes = 2;
    until_quiet(m, passes);
    EXPECT_EQ(stored_ids(), kCash);
}

TEST_F(HistoryMonitoring, AReplacingStartCarriesOnFromTheReplacedMonitorsLastScan) {
    save_folders(nlohmann::json::array({hands.string()}));
    ASSERT_TRUE(start().ok);
    ASSERT_TRUE(latest().gate->wait_for_sleeps(1));

    // Changed after the running monitor's pass, in the second of the start:
    // a monitor starting from now would never see it.
    write_hands("cash.txt", "cash.txt", time->get() + milliseconds(200));
    ASSERT_TRUE(start().ok);
    ASSERT_TRUE(latest().gate->wait_for_sleeps(1));
    EXPECT_EQ(stored_ids(), kCashButLast);
    int first_passes = 1;
    until_quiet(latest(), first_passes);
    EXPECT_EQ(stored_ids(), kCash);

    // Changed while no monitor ran: a start after a stop leaves it to the
    // import until it changes again.
    time->advance(seconds(60));
    ASSERT_TRUE(stop().ok);
    write_hands("tournament.txt", "tournament.txt", time->get() - seconds(5));
    ASSERT_TRUE(start().ok);
    const Built m = latest();
    ASSERT_TRUE(m.gate->wait_for_sleeps(1));
    EXPECT_EQ(stored_ids(), kCash);

    set_mtime(hands / "tournament.txt", time->get() + seconds(5));
    m.gate->grant();
    ASSERT_TRUE(m.gate->wait_for_sleeps(2));
    int passes = 2;
    until_quiet(m, passes);
    EXPECT_EQ(stored_ids(), kBoth);
}

}  // namespace
}  // namespace vm::test
