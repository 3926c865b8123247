#include "commands/dispatcher.h"

#include "app/fake_app_handle.h"

#include "data/connection.h"
#include "data/migrations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;

enum class Kind { text, number, unsigned_int, boolean, text_list };

struct Key {
    const char* name;
    Kind kind;
};

struct Command {
    const char* name;
    bool sync;
    std::vector<Key> keys;  // in the order they are read
};

// The command table the pages are written against, kept here apart from
// the code so that a misspelt key or a swapped order shows.
const std::vector<Command>& pages_table() {
    constexpr Kind T = Kind::text, N = Kind::number, U = Kind::unsigned_int, B = Kind::boolean, L = Kind::text_list;
    static const std::vector<Command> table = {
        {"run_import", false, {{"paths", L}}},
        {"get_summary_dollars", false, {{"token", T}}},
        {"get_summary_dollars_for_period", false, {{"token", T}, {"start_date", T}, {"end_date", T}}},
        {"get_summary_big_blinds", false, {{"token", T}}},
        {"get_summary_big_blinds_for_period", false, {{"token", T}, {"start_date", T}, {"end_date", T}}},
        {"start_window_monitoring", false, {{"token", T}}},
        {"stop_window_monitoring", false, {{"token", T}}},
        {"start_hand_history_monitoring", false, {{"token", T}}},
        {"stop_hand_history_monitoring", false, {{"token", T}}},
        {"get_monitored_windows", false, {}},
        {"toggle_click_through_mode", false, {}},
        {"update_hud_position", false, {{"label", T}, {"seatNumber", U}, {"x", N}, {"y", N}}},
        {"update_player_name_position", false,
         {{"label", T}, {"seatNumber", U}, {"x", N}, {"y", N}, {"elementWidth", N}, {"elementHeight", N}}},
        {"update_player_bet_position", false,
         {{"label", T}, {"seatNumber", U}, {"x", N}, {"y", N}, {"elementWidth", N}, {"elementHeight", N}}},
        {"update_pot_position", false, {{"label", T}, {"x", N}, {"y", N}, {"elementWidth", N}, {"elementHeight", N}}},
        {"update_bet_history_position", false, {{"label", T}, {"seatNumber", U}, {"x", N}, {"y", N}}},
        {"update_bet_size_position", false, {{"label", T}, {"x", N}, {"y", N}}},
        {"update_bet_input_position", false, {{"label", T}, {"x", N}, {"y", N}}},
        {"update_rng_position", false, {{"label", T}, {"x", N}, {"y", N}}},
        {"update_pot_odds_position", false, {{"label", T}, {"x", N}, {"y", N}}},
        {"get_hud_position", false, {{"label", T}}},
        {"get_number_of_seats_for_table", false, {{"label", T}}},
        {"input_bet_big_blinds", false, {{"label", T}, {"amount", T}}},
        {"input_bet_percentage_pot", false, {{"label", T}, {"percentage", U}}},
        {"get_history", true, {}},
        {"get_app_config", true, {}},
        {"debug_ocr_file", true, {{"filePath", T}}},
        {"get_overlay_settings_cmd", true, {}},
        {"set_overlay_settings_cmd", true, {{"betSizeEnabled", B}, {"rngEnabled", B}, {"potOddsEnabled", B}}},
    };
    return table;
}

// Commands whose bodies come with later work: whatever their arguments,
// they must answer an error, never a success. (The two window-monitor
// commands that take a token say so after their token step; the protected
// commands' tests cover them.)
const std::vector<std::string> kTableCommands = {
    "get_monitored_windows",
    "toggle_click_through_mode",
    "update_hud_position",
    "update_player_name_position",
    "update_player_bet_position",
    "update_pot_position",
    "update_bet_history_position",
    "update_bet_size_position",
    "update_bet_input_position",
    "update_rng_position",
    "update_pot_odds_position",
    "get_hud_position",
    "get_number_of_seats_for_table",
    "input_bet_big_blinds",
    "input_bet_percentage_pot",
};

Json good_value(Kind k) {
    switch (k) {
        case Kind::text: return "hud_1";
        case Kind::number: return 10.5;
        case Kind::unsigned_int: return 3;
        case Kind::boolean: return true;
        case Kind::text_list: return Json::array({"a"});
    }
    return nullptr;
}

Json wrong_value(Kind k) {
    switch (k) {
        case Kind::text: return 5;
        case Kind::number: return "10";
        case Kind::unsigned_int: return 2.5;
        case Kind::boolean: return 1;
        case Kind::text_list: return Json::array({"a", 3});
    }
    return nullptr;
}

struct Outcome {
    bool before_return = false;  // the reply came before dispatch returned
    std::thread::id thread;
    bool replied = false;
    bool succeeded = false;
    Json value;
    std::string failure;

    bool ok() const { return replied && succeeded; }
    std::string error() const { return replied && !succeeded ? failure : std::string("(no error)"); }
};

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        app.register_state();
        app.write_config(R"({"clerk_publishable_key": "pk", "clerk_jwks_url": "https://k.example/jwks", "database_filename": "db.db"})");
    }

    Outcome call(const std::string& name, Json args) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        auto returned = std::make_shared<std::atomic<bool>>(false);
        dispatcher.dispatch(CommandCall{name, std::move(args), "main"}, [promise, returned](Result<Json> r) {
            Outcome o;
            o.before_return = !returned->load();
            o.thread = std::this_thread::get_id();
            o.replied = true;
            o.succeeded = r.ok();
            if (r.ok()) {
                o.value = std::move(r).value();
            } else {
                o.failure = r.error();
            }
            promise->set_value(std::move(o));
        });
        returned->store(true);
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << name << ": no reply";
            return {};
        }
        return future.get();
    }
    Outcome call_text(const std::string& name, const std::string& args_json) {
        return call(name, Json::parse(args_json));
    }

    test::FakeAppHandle app;
    CommandDispatcher dispatcher{app};
};

TEST_F(Dispatcher, EveryBadArgumentIsNamedAndOnlyTheFirst) {
    enum class Fault { missing, null, wrong_kind };
    for (const Command& c : pages_table()) {
        ASSERT_TRUE(CommandDispatcher::handles(c.name)) << c.name;
        for (size_t k = 0; k < c.keys.size(); ++k) {
            for (Fault fault : {Fault::missing, Fault::null, Fault::wrong_kind}) {
                Json args = Json::object();
                for (size_t j = 0; j < c.keys.size(); ++j) {
                    if (j < k) args[c.keys[j].name] = good_value(c.keys[j].kind);
                    if (j > k) args[c.keys[j].name] = nullptr;  // bad too, but never looked at
                }
                if (fault == Fault::null) args[c.keys[k].name] = nullptr;
                if (fault == Fault::wrong_kind) args[c.keys[k].name] = wrong_value(c.keys[k].kind);

                const std::string key = c.keys[k].name;
                SCOPED_TRACE(std::string(c.name) + " " + key + " " + args.dump());
                Outcome o = call(c.name, args);
                ASSERT_TRUE(o.replied);
                ASSERT_FALSE(o.ok());
                const std::string prefix = "invalid args `" + key + "` for command `" + c.name + "`: ";
                if (fault == Fault::missing) {
                    EXPECT_EQ(o.error(), prefix + "command " + c.name + " missing required key " + key);
                } else {
                    EXPECT_EQ(o.error().rfind(prefix, 0), 0u) << o.error();
                    if (fault == Fault::null) {
                        EXPECT_NE(o.error().find("null"), std::string::npos) << o.error();
                    }
                }
            }
        }
    }
}

TEST_F(Dispatcher, SyncCommandsReplyBeforeReturningAsyncOnesFromTheWorkers) {
    for (const Command& c : pages_table()) {
        SCOPED_TRACE(c.name);
        Outcome o = call(c.name, Json::object());  // a command with keys fails on its first one
        ASSERT_TRUE(o.replied);
        if (c.sync) {
            EXPECT_TRUE(o.before_return);
            EXPECT_EQ(o.thread, app.main_thread());
        } else {
            EXPECT_NE(o.thread, app.main_thread());
        }
    }
}

TEST_F(Dispatcher, TableCommandsWithAnEmptyMonitorSlotNeverSucceed) {
    for (const Command& c : pages_table()) {
        const bool table = std::find(kTableCommands.begin(), kTableCommands.end(), c.name) != kTableCommands.end();
        if (!table) continue;
        Json args = Json::object();
        for (const Key& k : c.keys) args[k.name] = good_value(k.kind);
        Outcome o = call(c.name, args);
        const bool listing = std::string(c.name) == "get_monitored_windows";
        EXPECT_EQ(o.error(), listing ? "Window monitor not initialized" : "Monitor not initialized") << c.name;
    }
}

struct ValueCase {
    const char* command;
    const char* args;      // as the page's JSON text
    const char* bad_key;   // nullptr: the arguments are accepted
};

TEST_F(Dispatcher, ArgumentKindsFollowTheJsonText) {
    const ValueCase cases[] = {
        // unsigned integers: only whole numbers as written, within 32 bits
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": 0, "x": 1, "y": 1})", nullptr},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": 4294967295, "x": 1, "y": 1})", nullptr},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": 2.5, "x": 1, "y": 1})", "seatNumber"},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": 3.0, "x": 1, "y": 1})", "seatNumber"},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": 1e2, "x": 1, "y": 1})", "seatNumber"},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": -1, "x": 1, "y": 1})", "seatNumber"},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": 4294967296, "x": 1, "y": 1})", "seatNumber"},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": 18446744073709551616, "x": 1, "y": 1})", "seatNumber"},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": "3", "x": 1, "y": 1})", "seatNumber"},
        {"update_hud_position", R"({"label": "hud_1", "seatNumber": true, "x": 1, "y": 1})", "seatNumber"},
        {"input_bet_percentage_pot", R"({"label": "hud_1", "percentage": 33.5})", "percentage"},
        {"input_bet_percentage_pot", R"({"label": "hud_1", "percentage": -10})", "percentage"},
        {"input_bet_percentage_pot", R"({"label": "hud_1", "percentage": 50})", nullptr},
        // numbers: whole or not, never a numeral in a string
        {"update_pot_position", R"({"label": "hud_1", "x": 10, "y": -3.5, "elementWidth": 1e3, "elementHeight": 0})", nullptr},
        {"update_pot_position", R"({"label": "hud_1", "x": "10", "y": 1, "elementWidth": 1, "elementHeight": 1})", "x"},
        {"update_pot_position", R"({"label": "hud_1", "x": 1, "y": 1, "elementWidth": 1, "elementHeight": false})", "elementHeight"},
        // texts
        {"get_hud_position", R"({"label": ""})", nullptr},
        {"get_hud_position", R"({"label": ["hud_1"]})", "label"},
        {"get_summary_dollars_for_period", R"({"token": "not a token", "end_date": "2024-01-01"})", "start_date"},
        // booleans
        {"set_overlay_settings_cmd", R"({"betSizeEnabled": 0, "rngEnabled": true, "potOddsEnabled": true})", "betSizeEnabled"},
        {"set_overlay_settings_cmd", R"({"betSizeEnabled": true, "rngEnabled": "true", "potOddsEnabled": true})", "rngEnabled"},
        {"set_overlay_settings_cmd", R"({"betSizeEnabled": true, "potOddsEnabled": true})", "rngEnabled"},
        // lists of texts
        {"run_import", R"({"paths": []})", nullptr},
        {"run_import", R"({"paths": "/home/me/hands"})", "paths"},
        {"run_import", R"({"paths": {"0": "a"}})", "paths"},
        // the context's own arguments are never read from the page
        {"update_hud_position",
         R"({"state": "mine", "appHandle": 1, "app_handle": null, "label": "hud_1", "seatNumber": 1, "x": 1, "y": 1})",
         nullptr},
        {"get_summary_dollars", R"({"app_handle": {"x": 1}, "token": 7})", "token"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        Outcome o = call_text(c.command, c.args);
        ASSERT_TRUE(o.replied);
        if (!c.bad_key) {
            EXPECT_EQ(o.error().rfind("invalid args", 0), std::string::npos) << o.error();
        } else {
            EXPECT_EQ(o.error().rfind(std::string("invalid args `") + c.bad_key + "` for command `" + c.command + "`: ", 0),
                      0u)
                << o.error();
        }
    }
}

TEST_F(Dispatcher, DescriptionsSayWhatWasWrong) {
    EXPECT_EQ(call_text("update_hud_position", R"({"label": null})").error(),
              "invalid args `label` for command `update_hud_position`: invalid type: null, expected a text");
    EXPECT_EQ(call_text("update_hud_position", R"({"label": "a", "seatNumber": -1})").error(),
              "invalid args `seatNumber` for command `update_hud_position`: invalid value: integer -1 is negative, "
              "expected an unsigned integer from 0 to 4294967295, written without fraction or exponent");
    EXPECT_EQ(call_text("update_hud_position", R"({"label": "a", "seatNumber": 3.0})").error(),
              "invalid args `seatNumber` for command `update_hud_position`: invalid type: floating-point number 3.0, "
              "expected an unsigned integer from 0 to 4294967295, written without fraction or exponent");
    EXPECT_EQ(call_text("run_import", R"({"paths": ["a", 3]})").error(),
              "invalid args `paths` for command `run_import`: invalid type: integer 3 at index 1, expected a text in "
              "a list of texts");
    EXPECT_EQ(call_text("debug_ocr_file", R"({"filePath": "a very long text that a page should never have sent here"})")
                  .error()
                  .find("invalid args"),
              std::string::npos);
    EXPECT_EQ(call_text("debug_ocr_file", R"({"filePath": 12})").error(),
              "invalid args `filePath` for command `debug_ocr_file`: invalid type: integer 12, expected a text");
}

TEST_F(Dispatcher, UnknownNamesAreNotFoundAtOnce) {
    for (const char* name : {"Get_history", "get_history ", " get_history", "GET_APP_CONFIG", "", "plugin:store|get",
                             "get_app_config\n"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CommandDispatcher::handles(name));
        Outcome o = call(name, Json::object());
        EXPECT_TRUE(o.before_return);
        EXPECT_EQ(o.error(), std::string("Command ") + name + " not found");
    }
}

TEST_F(Dispatcher, GetAppConfigRepliesTheFileAndIgnoresWhatThePageSends) {
    Outcome o = call_text("get_app_config", R"({"appHandle": "x", "state": 1})");
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(o.value.dump(),
              R"({"clerk_publishable_key":"pk","clerk_jwks_url":"https://k.example/jwks","database_filename":"db.db"})");

    // No argument object at all counts as an empty one.
    EXPECT_TRUE(call("get_app_config", nullptr).ok());
    EXPECT_EQ(call("run_import", nullptr).error(),
              "invalid args `paths` for command `run_import`: command run_import missing required key paths");
    EXPECT_EQ(call("run_import", Json::array({"paths"})).error(),
              "invalid args `paths` for command `run_import`: command run_import missing required key paths");

    app.write_config("{");
    EXPECT_EQ(call("get_app_config", Json::object()).error().rfind("Failed to parse config: ", 0), 0u);
}

TEST_F(Dispatcher, OverlaySettingsRoundTrip) {
    const std::string all_on = R"({"bet_size_enabled":true,"rng_enabled":true,"pot_odds_enabled":true})";
    Outcome first = call("get_overlay_settings_cmd", Json::object());
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value.dump(), all_on) << "nothing stored yet: every switch on";

    Outcome set = call_text("set_overlay_settings_cmd",
                            R"({"betSizeEnabled": false, "rngEnabled": true, "potOddsEnabled": false, "state": 1})");
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_TRUE(set.value.is_null());
    EXPECT_TRUE(set.before_return);

    const std::string stored = R"({"bet_size_enabled":false,"rng_enabled":true,"pot_odds_enabled":false})";
    EXPECT_EQ(call("get_overlay_settings_cmd", Json::object()).value.dump(), stored);
    const auto file = app.data_dir() / "hud-config.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto on_disk = nlohmann::json::parse(std::ifstream(file));  // the file keeps byte order
    EXPECT_EQ(on_disk.at("overlay_settings"), nlohmann::json::parse(stored));

    // A call rejected on its second key stores nothing, not even the first.
    const auto before = std::filesystem::last_write_time(file);
    Outcome partial = call_text("set_overlay_settings_cmd", R"({"betSizeEnabled": true, "potOddsEnabled": true})");
    EXPECT_EQ(partial.error(),
              "invalid args `rngEnabled` for command `set_overlay_settings_cmd`: command set_overlay_settings_cmd "
              "missing required key rngEnabled");
    EXPECT_EQ(call("get_overlay_settings_cmd", Json::object()).value.dump(), stored);
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
}

TEST_F(Dispatcher, GetHistoryOfAnEmptyDatabaseIsAnEmptyArray) {
    {
        auto conn = establish_connection(app.data_dir());
        ASSERT_TRUE(conn.ok()) << conn.error();
        auto migrated = run_migrations(*conn);
        ASSERT_TRUE(migrated.ok()) << migrated.error();
    }
    Outcome o = call("get_history", Json::object());
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_TRUE(o.before_return);
    EXPECT_EQ(o.value, Json::array());
}

TEST(DispatcherWithoutState, StateCommandsSaySoBeforeReadingArguments) {
    test::FakeAppHandle app;
    CommandDispatcher dispatcher(app);
    std::promise<std::string> got;
    dispatcher.dispatch(CommandCall{"get_hud_position", Json::object(), "main"},
                        [&](Result<Json> r) { got.set_value(r.ok() ? "ok" : r.error()); });
    EXPECT_EQ(got.get_future().get(),
              "invalid args `state` for command `get_hud_position`: the application state is not registered yet");
}

TEST(DispatcherLifetime, PendingCallsStillGetTheirReplyOnDestruction) {
    test::FakeAppHandle app;
    std::atomic<int> replies{0};
    {
        CommandDispatcher dispatcher(app);
        for (int i = 0; i < 50; ++i) {
            dispatcher.dispatch(CommandCall{"get_monitored_windows", Json::object(), "main"},
                                [&](Result<Json>) { replies.fetch_add(1); });
        }
    }
    EXPECT_EQ(replies.load(), 50);
}

}  // namespace
}  // namespace vm
