// The protected commands through the dispatcher: the token and permission
// replies of each, and the summaries over imported hand-history files.
#include "protected_fixture.h"

#include <algorithm>

namespace vm::test {
namespace {

enum class Needs { signed_in, analytics };

struct Protected {
    const char* name;
    Needs needs;
    bool period;
};

const Protected kProtected[] = {
    {"get_summary_dollars", Needs::analytics, false},
    {"get_summary_dollars_for_period", Needs::analytics, true},
    {"get_summary_big_blinds", Needs::analytics, false},
    {"get_summary_big_blinds_for_period", Needs::analytics, true},
    {"start_window_monitoring", Needs::signed_in, false},
    {"stop_window_monitoring", Needs::signed_in, false},
    {"start_hand_history_monitoring", Needs::analytics, false},
    {"stop_hand_history_monitoring", Needs::analytics, false},
};

Json args_for(const Protected& c, const std::string& token, const char* start = "2025-08-20T00:00:00.000Z") {
    Json a = {{"token", token}};
    if (c.period) {
        a["start_date"] = start;
        a["end_date"] = "2025-08-22T00:00:00.000Z";
    }
    return a;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST_F(ProtectedCommands, EveryProtectedCommandGivesTheTokenReplies) {
    const std::string granted = token_with({"view:analytics"});
    const std::string not_granted = token_with({"View:Analytics", "view:analytics ", "view"});
    const std::string expired = token_with({"view:analytics"}, -61);
    const std::string no_kid = minter().rs256({{"alg", "RS256"}}, {{"sub", "u"}, {"exp", 1}});

    enum class Expect { exact, prefix, granted };
    struct Row {
        const char* what;
        bool config;
        const std::string token;
        Expect expect;
        const char* text;  // what a command needing only a valid token gets, or the prefix
        const char* analytics_text;  // likewise for the commands needing the permission; nullptr: as `text`
    } rows[] = {
        {"no config loaded", false, granted, Expect::exact, "Auth failed: Config not loaded", nullptr},
        {"not a token", true, "not-a-token", Expect::prefix, "Auth failed: Failed to decode header: ", nullptr},
        {"no kid", true, no_kid, Expect::exact, "Auth failed: Token header missing 'kid'", nullptr},
        {"expired", true, expired, Expect::prefix, "Auth failed: Failed to decode token as JSON: ", nullptr},
        {"without the permission", true, not_granted, Expect::granted, nullptr,
         "Permission denied: 'view:analytics' required"},
        {"valid", true, granted, Expect::granted, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        if (r.config && !loaded_app_config()) load_config();
        for (const Protected& c : kProtected) {
            SCOPED_TRACE(std::string(r.what) + ": " + c.name);
            const Reply reply = call(dispatcher, c.name, args_for(c, r.token));
            const bool analytics = c.needs == Needs::analytics;
            if (r.expect == Expect::exact) {
                EXPECT_EQ(reply.error_or_success(), r.text);
            } else if (r.expect == Expect::prefix) {
                EXPECT_TRUE(starts_with(reply.error_or_success(), r.text)) << reply.error_or_success();
            } else if (analytics && r.analytics_text) {
                EXPECT_EQ(reply.error_or_success(), r.analytics_text);
            } else if (!analytics) {
                // A valid token reaches the slot, which holds no window monitor here.
                EXPECT_EQ(reply.error_or_success(), "Window monitor not initialized");
            } else {
                ASSERT_TRUE(reply.ok) << reply.error;
                if (std::string(c.name).find("summary") != std::string::npos) {
                    ASSERT_EQ(reply.value.size(), 3u) << reply.value.dump();
                    for (const Json& series : reply.value) EXPECT_EQ(series["data"], Json::array());
                } else {
                    EXPECT_TRUE(reply.value.is_null()) << reply.value.dump();
                }
            }
        }
    }
    // One fetch of the key set served every verification after it.
    EXPECT_EQ(server.request_count(), 1);
    // Only the valid token's start reached the slot.
    EXPECT_EQ(built_count(), 1u);
}

TEST_F(ProtectedCommands, APeriodBoundIsReadOnlyAfterTheTokenAndThePermission) {
    load_config();
    struct Row {
        std::string token;
        const char* start;
        const char* reply;
    } rows[] = {
        {"x.y.z", "yesterday", nullptr},
        {token_with({}), "yesterday", "Permission denied: 'view:analytics' required"},
        {token_with({"view:analytics"}), "yesterday", "Invalid period bound: yesterday"},
        {token_with({"view:analytics"}), "2025-08-20", "Invalid period bound: 2025-08-20"},
    };
    for (const char* command : {"get_summary_dollars_for_period", "get_summary_big_blinds_for_period"}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(command) + " " + r.start);
            Reply reply = call(dispatcher, command, args_for({command, Needs::analytics, true}, r.token, r.start));
            if (r.reply) {
                EXPECT_EQ(reply.error_or_success(), r.reply);
            } else {
                EXPECT_TRUE(starts_with(reply.error_or_success(), "Auth failed: ")) << reply.error_or_success();
            }
        }
    }
}

TEST_F(ProtectedCommands, ANeverAnsweringKeySetEndsInTheTimeLimit) {
    load_config();
    server.set_silent(true);
    set_session_token_time_limits_for_tests({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    Reply reply = call(dispatcher, "start_hand_history_monitoring", Json{{"token", token_with({"view:analytics"})}});
    set_session_token_time_limits_for_tests({});
    EXPECT_TRUE(starts_with(reply.error_or_success(), "Auth failed: Failed to fetch JWKS: ")) << reply.error_or_success();
    EXPECT_EQ(slot(), nullptr);
}

// The golden cash hands (user Bob, big blind $0.02; results +0.07, +0.10,
// +0.01, 0 at showdown, -2.02 at showdown) moved to days of the test's.
class Summaries : public ProtectedCommands {
protected:
    void SetUp() override {
        ProtectedCommands::SetUp();
        load_config();
        std::string text = golden_hands("cash.txt");
        const char* dates[] = {
            "19 08 2025 23:59:59",  // the last second before the period
            "20 08 2025 00:00:00",  // the period's first second
            "21 08 2025 12:00:00",
            "22 08 2025 23:59:59",  // the end day's last second
            "23 08 2025 00:00:00",  // the first second after it
        };
        size_t at = 0;
        for (const char* date : dates) {
            at = text.find("*** 24 08 2025 ", at);
            ASSERT_NE(at, std::string::npos);
            text.replace(at + 4, 19, date);
            at += 4;
        }
        const auto folder = app.data_dir() / "hands";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "cash.txt", std::ios::binary) << text;
        Reply imported = call(dispatcher, "run_import", Json{{"paths", Json::array({folder.string()})}});
        ASSERT_TRUE(imported.ok) << imported.error;
    }
    std::string token = token_with({"view:analytics"});
};

TEST_F(Summaries, AllTimeAndPeriodInDollarsAndBigBlinds) {
    struct Row {
        const char* command;
        const char* start;
        const char* end;
        std::vector<double> won, without_showdown, with_showdown;
    } rows[] = {
        {"get_summary_dollars", nullptr, nullptr, {0.07, 0.17, 0.18, 0.18, -1.84}, {0.07, 0.17, 0.18, 0.18, 0.18},
         {0, 0, 0, 0, -2.02}},
        {"get_summary_big_blinds", nullptr, nullptr, {3.5, 8.5, 9, 9, -92}, {3.5, 8.5, 9, 9, 9}, {0, 0, 0, 0, -101}},
        // the start day and the end day both inside
        {"get_summary_dollars_for_period", "2025-08-20T00:00:00.000Z", "2025-08-22T00:00:00.000Z", {0.10, 0.11, 0.11},
         {0.10, 0.11, 0.11}, {0, 0, 0}},
        {"get_summary_big_blinds_for_period", "2025-08-20T00:00:00Z", "2025-08-22T00:00:00Z", {5, 5.5, 5.5},
         {5, 5.5, 5.5}, {0, 0, 0}},
        // the same days from a page two hours east of UTC
        {"get_summary_dollars_for_period", "2025-08-20T02:00:00+02:00", "2025-08-22T02:00:00+02:00",
         {0.10, 0.11, 0.11}, {0.10, 0.11, 0.11}, {0, 0, 0}},
        // one day
        {"get_summary_big_blinds_for_period", "2025-08-22T00:00:00.000Z", "2025-08-22T00:00:00.000Z", {0}, {0}, {0}},
        // an end before the start: no games, not an error
        {"get_summary_dollars_for_period", "2025-08-22T00:00:00.000Z", "2025-08-20T00:00:00.000Z", {}, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + (r.start ? r.start : "") + " " + (r.end ? r.end : ""));
        Json args = {{"token", token}};
        if (r.start) {
            args["start_date"] = r.start;
            args["end_date"] = r.end;
        }
        Reply reply = call(dispatcher, r.command, args);
        ASSERT_TRUE(reply.ok) << reply.error;
        ASSERT_EQ(reply.value.size(), 3u);
        const std::pair<const char*, const std::vector<double>*> want[] = {
            {"Won", &r.won}, {"Won without showdown", &r.without_showdown}, {"Won with showdown", &r.with_showdown}};
        Json counts = Json::array();
        for (size_t i = 0; i < r.won.size(); ++i) counts.push_back(i + 1);
        for (size_t s = 0; s < 3; ++s) {
            const Json& series = reply.value[s];
            EXPECT_EQ(series["name"], want[s].first);
            EXPECT_EQ(series["hand_count"], counts) << series.dump();
            ASSERT_EQ(series["data"].size(), want[s].second->size()) << series.dump();
            for (size_t i = 0; i < want[s].second->size(); ++i) {
                EXPECT_NEAR(series["data"][i].get<double>(), (*want[s].second)[i], 1e-9) << series.dump();
            }
        }
    }
}

TEST_F(Summaries, APeriodOverEveryGameGivesTheAllTimeReply) {
    for (auto [all, period] : {std::pair{"get_summary_dollars", "get_summary_dollars_for_period"},
                               std::pair{"get_summary_big_blinds", "get_summary_big_blinds_for_period"}}) {
        SCOPED_TRACE(all);
        Reply whole = call(dispatcher, all, {{"token", token}});
        Reply covering = call(dispatcher, period,
                              {{"token", token}, {"start_date", "2025-01-01T00:00:00Z"}, {"end_date", "2025-12-31T00:00:00Z"}});
        ASSERT_TRUE(whole.ok) << whole.error;
        ASSERT_TRUE(covering.ok) << covering.error;
        EXPECT_EQ(whole.value, covering.value);
    }
}

}  // namespace
}  // namespace vm::test
