// The window monitor's passes on the fake desktop, its start and stop, and
// the commands that reach the tables through the monitor slot.

#include "hud_fixture.h"
#include "test_layout.h"

#include "commands/hud_commands.h"
#include "hud/table/bet_entry.h"
#include "hud/table/hud_threads.h"
#include "hud/window_monitor/window_monitor.h"
#include "util/ranked_mutex.h"

#include <gtest/gtest.h>

#include <atomic>

#include <shared_mutex>

namespace vm::test {
namespace {

using Json = nlohmann::ordered_json;

TEST(TitleMatch, AsciiWithoutCase) {
    FakeAppHandle app;
    const std::vector<std::string> patterns = WindowMonitor(app, nullptr).title_patterns();
    struct Case {
        const char* title;
        bool matches;
    } cases[] = {
        {"nlh 0.05/0.10", true},          {"Table NL HOLD'EM 6-max", true}, {"No Limit Hold\u2019em", false},
        {"NL Hold\u2019em", false},       {"viewer - cents2.png", true},    {"Image1.PNG", true},
        {"Pot Limit Omaha", false},       {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(title_matches(c.title, patterns), c.matches) << c.title;
}

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        threads_before = hud_threads_running();
        monitor = WindowMonitor::create(world.app, world.ocr, world.platform);
        std::lock_guard lock(world.app.state()->monitor_mutex);
        world.app.state()->monitor = monitor;
    }
    void TearDown() override {
        monitor->stop();
        for (auto& t : monitor->list_tables()) {
            if (auto table = monitor->find_table(t.label)) table->stop();
        }
        EXPECT_TRUE(eventually(world.app, [&] { return hud_threads_running() == threads_before; }))
            << hud_threads_running() - threads_before << " threads still running";
    }
    std::string pass_output() {
        testing::internal::CaptureStdout();
        monitor->pass();
        return testing::internal::GetCapturedStdout();
    }
    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    HudWorld world;
    std::shared_ptr<WindowMonitor> monitor;
    int threads_before = 0;
};

TEST_F(Monitor, FindsATableOnceAndDropsItWithItsWindows) {
    world.add_window(99, "Some editor", 0, 0, 300, 200);
    std::string out = pass_output();
    EXPECT_EQ(count(out, "New poker window detected: NLH 0.05/0.10 Fake\n"), 1u);
    EXPECT_EQ(count(out, "New poker window detected"), 1u);
    out = pass_output();
    EXPECT_EQ(count(out, "New poker window detected"), 0u);
    EXPECT_EQ(monitored_windows_json(monitor->list_tables()).dump(),
              R"([{"label":"hud_4242","title":"NLH 0.05/0.10 Fake"}])");
    EXPECT_EQ(world.app.host.labels().size(), 4u);
    auto table = monitor->find_table("hud_4242");
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->is_running());
    EXPECT_FALSE(monitor->find_table("HUD_4242"));
    EXPECT_FALSE(monitor->find_table("hud_4242 "));

    // A pass whose window list fails drops nothing.
    world.desktop->failures["list"] = "busy";
    pass_output();
    EXPECT_EQ(monitor->table_count(), 1u);
    world.desktop->failures.clear();

    world.remove_window(kTableId);
    pass_output();
    EXPECT_EQ(monitor->table_count(), 0u);
    EXPECT_FALSE(table->is_running());
    EXPECT_TRUE(table->recorder()->should_stop());
    world.app.pump();
    EXPECT_TRUE(world.app.host.labels().empty());
    table.reset();

    // The identifier comes back with the next client: one table again.
    world.add_window(kTableId, "NLH 0.05/0.10 Fake", 100, 50, 1000, 700);
    testing::internal::CaptureStderr();
    out = pass_output();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(out, "New poker window detected"), 1u);
    EXPECT_EQ(count(out, "Timeout"), 0u);
    EXPECT_EQ(err.find("already exists"), std::string::npos) << err;
    EXPECT_EQ(monitor->table_count(), 1u);
}

// Every pass lists the windows through one kept list (a display connection
// on the desktop); a pass whose listing failed leaves the next to make a new one.
TEST_F(Monitor, PassesKeepOneWindowListAndMakeANewOneAfterAFailure) {
    const auto passes = std::this_thread::get_id();
    auto made = std::make_shared<std::atomic<int>>(0);  // the platform outlives this body
    auto make = world.platform->window_list;
    world.platform->window_list = [made, make, passes] {
        if (std::this_thread::get_id() == passes) ++*made;
        return make();
    };
    pass_output();
    ASSERT_EQ(monitor->table_count(), 1u);
    *made = 0;
    for (int i = 0; i < 3; ++i) pass_output();
    EXPECT_EQ(*made, 0);

    world.desktop->failures["list"] = "connection lost";
    pass_output();
    EXPECT_EQ(monitor->table_count(), 1u);
    world.desktop->failures.clear();
    for (int i = 0; i < 3; ++i) pass_output();
    EXPECT_EQ(*made, 1);
    world.remove_window(kTableId);
    pass_output();
    EXPECT_EQ(monitor->table_count(), 0u);
}

// A window list passes on what it is given, and says while it lives.
class CountedList final : public platform::WindowList {
public:
    CountedList(std::unique_ptr<platform::WindowList> inner, std::shared_ptr<std::atomic<int>> alive)
        : inner_(std::move(inner)), alive_(std::move(alive)) {
        ++*alive_;
    }
    ~CountedList() override { --*alive_; }
    Result<std::vector<platform::WindowInfo>> list_windows() override { return inner_->list_windows(); }
    Result<std::optional<platform::WindowInfo>> find_window(uint32_t id) override { return inner_->find_window(id); }

private:
    std::unique_ptr<platform::WindowList> inner_;
    std::shared_ptr<std::atomic<int>> alive_;
};

// A list kept alive keeps the display sending its window events; once the
// loop has ended, only the tables' own lists are left.
TEST_F(Monitor, AStoppedLoopLetsGoOfItsWindowList) {
    auto alive = std::make_shared<std::atomic<int>>(0);
    auto make = world.platform->window_list;
    world.platform->window_list = [alive, make]() -> Result<std::unique_ptr<platform::WindowList>> {
        auto list = make();
        if (!list) return list;
        return std::unique_ptr<platform::WindowList>(std::make_unique<CountedList>(std::move(*list), alive));
    };
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(eventually(world.app, [&] { return monitor->table_count() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    world.app.pump();
    const int running = alive->load();
    ASSERT_GE(running, 1);
    monitor->stop();
    ASSERT_TRUE(eventually(world.app, [&] { return !monitor->loop_alive(); }));
    EXPECT_EQ(alive->load(), running - 1);
}

TEST_F(Monitor, ACreationThatOutlivesTheWaitIsDroppedAndTriedAgain) {
    world.platform->timing.creation_wait = std::chrono::milliseconds(50);
    testing::internal::CaptureStdout();
    std::thread pass([&] { monitor->pass(); });  // the main thread does not answer meanwhile
    pass.join();
    EXPECT_EQ(count(testing::internal::GetCapturedStdout(), "Timeout waiting for HudTable creation\n"), 1u);
    EXPECT_EQ(monitor->table_count(), 0u);
    world.app.pump();  // the late job builds nothing
    EXPECT_TRUE(world.app.host.labels().empty());
    std::string out = pass_output();
    EXPECT_EQ(count(out, "New poker window detected"), 1u);
    EXPECT_EQ(monitor->table_count(), 1u);
}

TEST_F(Monitor, StartsAndStopsInQuickSuccessionLeaveOneLoop) {
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(monitor->start());
    for (int i = 0; i < 20; ++i) {
        monitor->stop();
        ASSERT_TRUE(monitor->start());
    }
    // Only the monitor's loop and the found table's two threads run.
    ASSERT_TRUE(eventually(world.app, [&] { return monitor->table_count() == 1; }));
    EXPECT_TRUE(monitor->loop_alive());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    world.app.pump();
    EXPECT_EQ(hud_threads_running() - threads_before, 3);
    monitor->stop();
    EXPECT_TRUE(eventually(world.app, [&] { return !monitor->loop_alive(); }));
    EXPECT_EQ(monitor->table_count(), 1u);  // tables stay after a stop
}

TEST_F(Monitor, PositionModeSwitchesEveryTableOnTheMainThread) {
    pass_output();
    testing::internal::CaptureStdout();
    // Commands run on the dispatcher's threads.
    std::thread command([&] { EXPECT_TRUE(toggle_click_through_mode(*world.app.state())); });
    command.join();
    EXPECT_TRUE(monitor->find_table("hud_4242")->click_through());  // not yet switched
    world.app.pump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Toggle click through mode: true\n");
    EXPECT_FALSE(monitor->find_table("hud_4242")->click_through());
}

// A page that loads after the switch asks for its positions, and hears
// the mode with them: the switch's own event came before it listened.
TEST_F(Monitor, APageAskingForItsPositionsHearsWhetherPositionModeIsOn) {
    pass_output();
    AppState& state = *world.app.state();
    for (const char* mode : {"true", "false"}) {
        SCOPED_TRACE(mode);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(toggle_click_through_mode(state));
        world.app.pump();
        testing::internal::GetCapturedStdout();
        world.app.sink.events.clear();
        EXPECT_TRUE(get_hud_position(state, "hud_4242")->is_null());
        world.app.pump();
        const auto told = events_named(world.app.sink, "hud_4242_click_through_mode");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].second.dump(), mode);
    }
}

TEST_F(Monitor, CommandsReachTheTableByItsLabel) {
    {
        std::unique_lock lock(world.layout().mutex);
        world.layout().config.tables["6-max-ring"] = test_layout();
    }
    pass_output();
    AppState& state = *world.app.state();
    EXPECT_EQ(get_number_of_seats_for_table(state, "hud_4242")->dump(), "6");
    EXPECT_EQ(get_number_of_seats_for_table(state, "hud_1").error(), "Table with label 'hud_1' not found");
    world.app.sink.events.clear();
    EXPECT_TRUE(get_hud_position(state, "hud_4242")->is_null());
    EXPECT_EQ(world.app.sink.events.size(), 12u);  // 11 positions and the mode
    EXPECT_EQ(get_hud_position(state, "x").error(), "Table with label 'x' not found");
    EXPECT_EQ(input_bet_big_blinds(state, "hud_4242", "-1").error(), "Invalid bet amount: -1");
    EXPECT_EQ(input_bet_percentage_pot(state, "nope", 50).error(), "Table with label 'nope' not found");

    // A save after the table grew divides by the new size.
    world.set_rect(kTableId, 100, 50, 1200, 800);
    ASSERT_TRUE(eventually(world.app, [&] { return monitor->find_table("hud_4242")->resolver_size().first == 1200; }));
    CommandArgs args;
    args.add("label", std::string("hud_4242"));
    args.add("x", 600.0);
    args.add("y", 200.0);
    args.add("elementWidth", 120.0);
    args.add("elementHeight", 40.0);
    testing::internal::CaptureStdout();
    auto saved = update_position("update_pot_position", world.app, state, args);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(saved) << saved.error();
    std::shared_lock lock(world.layout().mutex);
    EXPECT_EQ(world.layout().config.tables.at("6-max-ring").pot_position, (Position{0.5, 0.25, 0.1, 0.05}));
}

// Every position command through the same path: the table found by its
// label, the pixels divided by the table's size, and exactly its own field
// of the layout written.
TEST_F(Monitor, EachPositionCommandWritesItsOwnField) {
    {
        std::unique_lock lock(world.layout().mutex);
        world.layout().config.tables["6-max-ring"] = test_layout();
    }
    pass_output();
    world.set_rect(kTableId, 100, 50, 1200, 800);
    ASSERT_TRUE(eventually(world.app, [&] { return monitor->find_table("hud_4242")->resolver_size().first == 1200; }));
    AppState& state = *world.app.state();

    constexpr uint32_t kSeat = 2;
    const Position area{0.5, 0.25, 0.1, 0.05};  // 600, 200, 120 x 40 of 1200 x 800
    const Position point{0.5, 0.25, 0, 0};
    struct Case {
        const char* command;
        bool seat;  // takes seatNumber
        bool area;  // takes elementWidth and elementHeight
        std::function<void(TableLayout&)> write;
    };
    const Case cases[] = {
        {"update_hud_position", true, false, [&](TableLayout& l) { l.seats[kSeat].hud = point; }},
        {"update_player_name_position", true, true,
         [&](TableLayout& l) { l.seats[kSeat].player_name_positions = area; }},
        {"update_player_bet_position", true, true, [&](TableLayout& l) { l.seats[kSeat].player_bet_positions = area; }},
        {"update_bet_history_position", true, false,
         [&](TableLayout& l) { l.seats[kSeat].bet_history_positions = point; }},
        {"update_pot_position", false, true, [&](TableLayout& l) { l.pot_position = area; }},
        {"update_bet_size_position", false, false, [&](TableLayout& l) { l.bet_size_position = point; }},
        {"update_bet_input_position", false, false, [&](TableLayout& l) { l.bet_input_position = {0.5, 0.25}; }},
        {"update_rng_position", false, false, [&](TableLayout& l) { l.rng_position = point; }},
        {"update_pot_odds_position", false, false, [&](TableLayout& l) { l.pot_odds_position = point; }},
    };
    // The savers change the stored layout and refresh the memory from it:
    // one save first, so both hold the same before each case.
    {
        CommandArgs prime;
        prime.add("label", std::string("hud_4242"));
        prime.add("x", 0.0);
        prime.add("y", 0.0);
        testing::internal::CaptureStdout();
        auto primed = update_position("update_rng_position", world.app, state, prime);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(primed) << primed.error();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TableLayout want;
        {
            std::shared_lock lock(world.layout().mutex);
            want = world.layout().config.tables.at("6-max-ring");
        }
        c.write(want);
        auto args_for = [&](const std::string& label) {
            CommandArgs args;
            args.add("label", label);
            if (c.seat) args.add("seatNumber", kSeat);
            args.add("x", 600.0);
            args.add("y", 200.0);
            if (c.area) {
                args.add("elementWidth", 120.0);
                args.add("elementHeight", 40.0);
            }
            return args;
        };
        testing::internal::CaptureStdout();
        auto saved = update_position(c.command, world.app, state, args_for("hud_4242"));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_TRUE(saved->is_null());
        {
            std::shared_lock lock(world.layout().mutex);
            EXPECT_EQ(world.layout().config.tables.at("6-max-ring"), want);
        }
        EXPECT_EQ(update_position(c.command, world.app, state, args_for("HUD_4242")).error(),
                  "Table with label 'HUD_4242' not found");
    }
}

// The table's id comes back with the next client within one pass: the old
// table goes with its windows, and only a poker window gets a table again,
// a new one of its own.
TEST_F(Monitor, AnotherWindowUnderTheTablesIdIsAClosedTableAndMaybeANewOne) {
    struct Case {
        const char* name;
        uint64_t generation;
        uint32_t process_id;
        const char* title;
        bool new_table;
    } cases[] = {
        {"made anew, a poker title", 2, kTablePid, "NLH 0.05/0.10 Fake", true},
        {"made anew, another title", 2, kTablePid, "Notepad - not a table", false},
        {"another process, a poker title", 1, kTablePid + 1, "NLH 0.05/0.10 Fake", true},
        {"a client that does not say its process", 2, 0, "NLH 0.05/0.10 Fake", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.remove_window(kTableId);
        pass_output();
        world.app.pump();
        ASSERT_EQ(monitor->table_count(), 0u);
        world.add_window(kTableId, "NLH 0.05/0.10 Fake", 100, 50, 1000, 700);
        world.desktop->windows.back().generation = 1;
        pass_output();
        auto old = monitor->find_table("hud_4242");
        ASSERT_TRUE(old);
        EXPECT_EQ(old->generation(), 1u);

        {
            std::lock_guard lock(world.desktop->mutex);
            auto& w = world.desktop->windows.back();
            w.generation = c.generation;
            w.process_id = c.process_id;
            w.title = c.title;
        }
        const std::string out = pass_output();
        world.app.pump();
        EXPECT_FALSE(old->is_running());
        auto now = monitor->find_table("hud_4242");
        EXPECT_EQ(count(out, "New poker window detected"), c.new_table ? 1u : 0u);
        if (c.new_table) {
            ASSERT_TRUE(now);
            EXPECT_NE(now, old);
            EXPECT_EQ(now->generation(), c.generation);
            EXPECT_EQ(world.app.host.labels().size(), 4u);
        } else {
            EXPECT_FALSE(now);
            EXPECT_TRUE(world.app.host.labels().empty());
        }
        // A bet on the old table types nothing into the window now under the id.
        world.desktop->log.clear();
        EXPECT_EQ(enter_bet_in_big_blinds(*old, "3").error(), "Table window 4242 is no longer open");
        for (const auto& line : world.desktop->log_copy()) EXPECT_EQ(line, "list");
        if (now) now->stop();
    }
}

TEST_F(Monitor, ATitleThatMatchesNoPatternInTwoPassesInARowDropsTheTable) {
    auto retitle = [&](const char* title) {
        std::lock_guard lock(world.desktop->mutex);
        world.desktop->windows.back().title = title;
    };
    pass_output();
    auto table = monitor->find_table("hud_4242");
    ASSERT_TRUE(table);
    // Rewritten once, in one pass: the table stays.
    retitle("Loading...");
    pass_output();
    retitle("NLH 0.05/0.10 Fake - hand 2");
    pass_output();
    retitle("Loading...");
    pass_output();
    EXPECT_EQ(monitor->find_table("hud_4242"), table);
    EXPECT_TRUE(table->is_running());
    retitle("Notepad - not a table");
    pass_output();
    EXPECT_FALSE(monitor->find_table("hud_4242"));
    EXPECT_FALSE(table->is_running());
    world.app.pump();
    EXPECT_TRUE(world.app.host.labels().empty());
    // Titled as a table again, it is a new one.
    retitle("NLH 0.05/0.10 Fake");
    pass_output();
    auto again = monitor->find_table("hud_4242");
    ASSERT_TRUE(again);
    EXPECT_NE(again, table);
}

TEST(MonitorSlot, EmptySlotTexts) {
    FakeAppHandle app;
    AppState& state = app.register_state();
    EXPECT_EQ(get_monitored_windows(state).error(), "Window monitor not initialized");
    EXPECT_EQ(toggle_click_through_mode(state).error(), "Monitor not initialized");
    EXPECT_EQ(input_bet_big_blinds(state, "hud_1", "3").error(), "Monitor not initialized");
}

TEST(RankedMutexDeathTest, ALockTakenOutOfOrderAborts) {
    if (!ranked_lock_checks_enabled()) GTEST_SKIP() << "lock-order checks are off in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RankedMutex slot(LockRank::monitor_slot);
    RankedSharedMutex resolver(LockRank::resolver);
    RankedMutex hand(LockRank::inner), state(LockRank::inner);
    {
        // In order: fine.
        std::lock_guard a(slot);
        std::shared_lock b(resolver);
        std::lock_guard c(hand);
    }
    EXPECT_DEATH(
        {
            std::shared_lock b(resolver);
            std::lock_guard a(slot);
        },
        "Lock order violated: rank 1 taken while rank 3 is held");
    EXPECT_DEATH(
        {
            std::lock_guard c(hand);
            std::lock_guard d(state);
        },
        "Lock order violated: rank 4 taken while rank 4 is held");
    EXPECT_DEATH(
        {
            std::shared_lock b(resolver);
            std::shared_lock again(resolver);
        },
        "rank 3 taken while rank 3 is held");
}

}  // namespace
}  // namespace vm::test
