#include "support/test_db.h"

#include "data/save.h"
#include "data/summary.h"

#include <cmath>

namespace vm {
namespace {

using namespace std::chrono;
using testing::at;
using testing::GameFields;
using testing::make_game;

// ---- the reduction and its axis, which depend on the number of games only ----

std::vector<double> ramp(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = double(i + 1);  // the running total of games winning 1 each
    return v;
}

TEST(Downsample, PointsAndAxisAgreeForEveryLength) {
    struct Case {
        size_t n;
        size_t points;
        std::vector<double> head_axis;  // the first axis values
        double last_value;
    } cases[] = {
        {0, 0, {}, 0},
        {1, 1, {1}, 1},
        {10, 10, {1, 2, 3}, 10},
        {1000, 1000, {1, 2, 3}, 1000},
        {1500, 1500, {1, 2, 3}, 1500},
        {1999, 1999, {1, 2, 3}, 1999},
        {2000, 1001, {1, 3, 5}, 2000},  // even positions, then position 1999
        {2001, 1001, {1, 3, 5}, 2001},  // position 2000 is already taken
        {2500, 1000, {2, 4, 6}, (1999 + 2500) / 2.0},  // last bucket: the last 502 games
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        auto values = ramp(c.n);
        auto data = downsample_series(values);
        auto axis = hand_count_axis(c.n);
        ASSERT_EQ(data.size(), c.points);
        ASSERT_EQ(axis.size(), c.points);
        for (size_t i = 0; i < c.head_axis.size(); ++i) EXPECT_EQ(axis[i], c.head_axis[i]) << i;
        if (c.n == 0) continue;
        EXPECT_EQ(axis.back(), double(c.n));
        EXPECT_DOUBLE_EQ(data.back(), c.last_value);
        for (size_t i = 1; i < axis.size(); ++i) ASSERT_LT(axis[i - 1], axis[i]);
    }
}

TEST(Downsample, StrideKeepsTheLastPositionEvenWhenItsValueRepeats) {
    // n = 2000, the last game adds 0: the value at 1999 equals the one at
    // 1998, and the point is still there, so all series keep one axis.
    auto values = ramp(2000);
    values[1999] = values[1998];
    auto data = downsample_series(values);
    ASSERT_EQ(data.size(), 1001u);
    EXPECT_EQ(data[999], 1999);
    EXPECT_EQ(data[1000], 1999);
    EXPECT_EQ(hand_count_axis(2000)[1000], 2000);
}

TEST(Downsample, BucketsAreMeansAndTheirAxisCountsGames) {
    auto values = ramp(2500);
    auto data = downsample_series(values);
    EXPECT_DOUBLE_EQ(data[0], 1.5);    // games 1 and 2
    EXPECT_DOUBLE_EQ(data[998], 1997.5);  // games 1997 and 1998
    auto axis = hand_count_axis(2500);
    EXPECT_EQ(axis[0], 2);
    EXPECT_EQ(axis[998], 1998);
    EXPECT_EQ(axis[999], 2500);
}

TEST(SummarySeries, JsonFormHasTheSeriesInOrderWithNullForNonFinite) {
    auto series = build_summary_series({1, NAN}, {0, 0}, {1, 2});
    auto json = serialize_summary_series(series);
    EXPECT_EQ(json.dump(),
              R"([{"name":"Won","data":[1.0,null],"hand_count":[1,2],"group":"one"},)"
              R"({"name":"Won without showdown","data":[1.0,2.0],"hand_count":[1,2],"group":"two"},)"
              R"({"name":"Won with showdown","data":[0.0,0.0],"hand_count":[1,2],"group":"three"}])");
    EXPECT_EQ(serialize_summary_series(build_summary_series({}, {}, {})).dump(),
              R"([{"name":"Won","data":[],"hand_count":[],"group":"one"},)"
              R"({"name":"Won without showdown","data":[],"hand_count":[],"group":"two"},)"
              R"({"name":"Won with showdown","data":[],"hand_count":[],"group":"three"}])");
}

// ---- the queries ----

class CumulativeTest : public testing::DbTest {
protected:
    void save(std::vector<ParsedGame> games) {
        auto r = save_hands(db(), std::move(games));
        ASSERT_TRUE(r) << r.error();
    }
    std::vector<double> won(bool big_blinds, const std::optional<PeriodBounds>& period = std::nullopt) {
        auto r = big_blinds ? cumulative_profit_big_blinds(db(), period) : cumulative_profit_dollars(db(), period);
        EXPECT_TRUE(r) << r.error();
        if (!r) return {};
        EXPECT_EQ(r->size(), 3u);
        return (*r)[0].data;
    }
};

TEST_F(CumulativeTest, SeriesFollowThePlayOrderAndSplitByShowdown) {
    // stored out of order; numbers of different lengths
    save({make_game({.id = "1000", .date = at(2025, 10, 20, 12), .profit = "1.5", .showdown = true}),
          make_game({.id = "999", .date = at(2025, 10, 20, 12), .profit = "-0.5"}),
          make_game({.id = "5", .date = at(2025, 10, 21), .profit = "2"}),
          make_game({.id = "7", .date = at(2025, 10, 19), .profit = "0.25"}),
          make_game({.id = "8", .date = at(2025, 10, 19), .profit = "100", .type = GameType::Tournament}),
          make_game({.id = "9", .date = at(2025, 10, 19), .profit = "100", .type = GameType::SpingAndGo})});
    auto r = cumulative_profit_dollars(db(), std::nullopt);
    ASSERT_TRUE(r) << r.error();
    // 7 (Oct 19), 999 and 1000 (Oct 20, as numbers), 5 (Oct 21)
    EXPECT_EQ((*r)[0].name, "Won");
    EXPECT_EQ((*r)[0].data, (std::vector<double>{0.25, -0.25, 1.25, 3.25}));
    EXPECT_EQ((*r)[1].name, "Won without showdown");
    EXPECT_EQ((*r)[1].data, (std::vector<double>{0.25, -0.25, -0.25, 1.75}));
    EXPECT_EQ((*r)[2].name, "Won with showdown");
    EXPECT_EQ((*r)[2].data, (std::vector<double>{0, 0, 1.5, 1.5}));
    for (const auto& s : *r) EXPECT_EQ(s.hand_count, (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(CumulativeTest, GamesOfTheSameSecondFollowTheirNumbers) {
    const auto t = at(2025, 3, 3, 10);
    save({make_game({.id = "1000", .date = t, .profit = "1000"}), make_game({.id = "010", .date = t, .profit = "10"}),
          make_game({.id = "9", .date = t, .profit = "9"}), make_game({.id = "99", .date = t, .profit = "99"}),
          make_game({.id = "8", .date = t - std::chrono::seconds(1), .profit = "8"})});
    // 8 (a second earlier), then 9, 010, 99, 1000
    EXPECT_EQ(won(false), (std::vector<double>{8, 17, 27, 126, 1126}));
}

TEST_F(CumulativeTest, BigBlindsDivideInFloatingPointAndStakesZeroAddsZero) {
    save({make_game({.id = "1", .date = at(2025, 1, 1, 1), .profit = "3", .stakes = "2"}),
          make_game({.id = "2", .date = at(2025, 1, 1, 2), .profit = "5", .stakes = "0"}),
          make_game({.id = "3", .date = at(2025, 1, 1, 3), .profit = "-0.05", .stakes = "0.02"})});
    EXPECT_EQ(won(true), (std::vector<double>{1.5, 1.5, 1.5 - 0.05 / 0.02}));
    EXPECT_EQ(won(false), (std::vector<double>{3, 8, 7.95}));
}

TEST_F(CumulativeTest, AGameWhoseStakesAreZeroIsStillAPoint) {
    save({make_game({.id = "1", .profit = "4", .stakes = "0"})});
    auto r = cumulative_profit_big_blinds(db(), std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].data, std::vector<double>{0});
    EXPECT_EQ((*r)[0].hand_count, std::vector<double>{1});
}

TEST_F(CumulativeTest, PeriodBoundsTakeTheWholeFirstAndLastDay) {
    save({make_game({.id = "1", .date = at(2025, 10, 19, 23, 59, 59), .profit = "1"}),
          make_game({.id = "2", .date = at(2025, 10, 20, 0, 0, 0), .profit = "2"}),
          make_game({.id = "3", .date = at(2025, 10, 21, 23, 59, 59), .profit = "4"}),
          make_game({.id = "4", .date = at(2025, 10, 22, 0, 0, 0), .profit = "8"})});
    struct Case {
        const char* start;
        const char* end;
        std::vector<double> won;
    } cases[] = {
        {"2025-10-20T00:00:00.000Z", "2025-10-21T00:00:00.000Z", {2, 6}},
        {"2025-10-20T00:00:00Z", "2025-10-20T00:00:00Z", {2}},       // one day
        {"2025-10-19T23:59:59.500Z", "2025-10-21T00:00:00Z", {2, 6}},  // a fraction rounds up
        {"2025-10-20T02:00:00+02:00", "2025-10-21T00:00:00.000Z", {2, 6}},
        {"2025-10-19T22:00:01-02:00", "2025-10-21T00:00Z", {4}},  // from 2025-10-20T00:00:01Z
        {"2025-10-21T00:00:00Z", "2025-10-20T00:00:00Z", {}},  // end before start
        {"2025-01-01T00:00:00Z", "2025-12-31T00:00:00Z", {1, 3, 7, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.end);
        auto period = parse_period_bounds(c.start, c.end);
        ASSERT_TRUE(period) << period.error();
        EXPECT_EQ(won(false, *period), c.won);
    }
    EXPECT_EQ(won(false), (std::vector<double>{1, 3, 7, 15}));
}

TEST(PeriodBounds, TextsThatAreNotInstantsAreRefused) {
    struct Case {
        const char* start;
        const char* end;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"2025-10-20T00:00:00.000Z", "2025-10-21T00:00:00.000Z", nullptr},
        {"2025-10-20T00:00:00.123456789+05:30", "2025-10-21T00:00:00-0800", nullptr},
        {"2025-10-20", "2025-10-21T00:00:00Z", "Invalid period bound: 2025-10-20"},
        {"2025-10-20T00:00:00Z", "yesterday", "Invalid period bound: yesterday"},
        {"2025-02-30T00:00:00Z", "2025-10-21T00:00:00Z", "Invalid period bound: 2025-02-30T00:00:00Z"},
        {"2025-10-20T24:00:00Z", "2025-10-21T00:00:00Z", "Invalid period bound: 2025-10-20T24:00:00Z"},
        {"2025-10-20T00:00:00", "2025-10-21T00:00:00Z", "Invalid period bound: 2025-10-20T00:00:00"},
        {"2025-10-20T00:00:00Z'; DROP TABLE game_history; --", "2025-10-21T00:00:00Z",
         "Invalid period bound: 2025-10-20T00:00:00Z'; DROP TABLE game_history; --"},
        {"", "", "Invalid period bound: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto r = parse_period_bounds(c.start, c.end);
        if (!c.error) {
            EXPECT_TRUE(r) << r.error();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
    }
    auto r = parse_period_bounds("2025-10-20T02:30:00+02:30", "2025-10-20T00:00:00.5Z");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->start, sys_days(year(2025) / 10 / 20));
    EXPECT_EQ(r->end, sys_days(year(2025) / 10 / 20) + milliseconds(500));
}

TEST_F(CumulativeTest, AxisOfALargeQueryAgreesWithItsSeries) {
    std::vector<ParsedGame> games;
    for (int i = 0; i < 2500; ++i)
        games.push_back(make_game({.id = std::to_string(10000 + i), .date = at(2025, 1, 1) + seconds(i),
                                   .profit = "1", .showdown = i % 2 == 0}));
    save(std::move(games));
    auto r = cumulative_profit_dollars(db(), std::nullopt);
    ASSERT_TRUE(r);
    for (const auto& s : *r) {
        EXPECT_EQ(s.data.size(), 1000u) << s.name;
        EXPECT_EQ(s.hand_count, hand_count_axis(2500));
    }
    EXPECT_DOUBLE_EQ((*r)[0].data[0], 1.5);
    EXPECT_DOUBLE_EQ((*r)[0].data[999], (1999 + 2500) / 2.0);
}

TEST_F(CumulativeTest, DatabaseFailureNamesTheQuery) {
    ASSERT_TRUE(db().exec("DROP TABLE game_history"));
    auto r = cumulative_profit_dollars(db(), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Error running cumulative query: no such table: game_history");
}

}  // namespace
}  // namespace vm
