// The recorder's passes over a painted table: pot sequences, blinds, rolls,
// pot odds, blank pots, and the kept crops the percentage bet reads.

#include "hud_fixture.h"
#include "test_layout.h"

#include "hud/table/action_recorder.h"
#include "hud/table/bet_entry.h"

#include <gtest/gtest.h>

namespace vm::test {
namespace {

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::unique_lock lock(world.layout().mutex);
            world.layout().config.tables["6-max-ring"] = test_layout();
        }
        auto capture = create_capture_engine(kTableId, kTablePid, world.platform->capture);
        ASSERT_TRUE(capture) << capture.error();
        ActionRecorder::Params p;
        p.width = 1000;
        p.height = 700;
        p.x = 100;
        p.y = 50;
        p.app = &world.app;
        p.ocr_engine = world.ocr;
        p.capture = *capture;
        p.label = "hud_4242";
        p.positions = world.app.state()->positions_config;
        p.platform = world.platform;
        p.window_id = kTableId;
        p.start_thread = false;
        auto made = ActionRecorder::create(p);
        ASSERT_TRUE(made) << made.error();
        recorder = *made;
        recorder->start();
    }

    // One pass with the pot and the seats' bets as given (seats not named
    // are blank).
    void pass(const std::string& pot, std::map<uint32_t, std::string> bets = {}) {
        world.paint(pot_box(), pot);
        for (uint32_t s = 0; s < 6; ++s) world.paint(bet_box(s), bets.count(s) ? bets[s] : "");
        recorder->recording_pass();
    }
    // A seat's bet as painted, read with that confidence.
    struct Bet {
        std::string text;
        int confidence = 100;
    };
    void pass_reads(const std::string& pot, std::map<uint32_t, Bet> bets) {
        world.paint(pot_box(), pot);
        for (uint32_t s = 0; s < 6; ++s)
            world.paint(bet_box(s), bets.count(s) ? bets[s].text : "", bets.count(s) ? bets[s].confidence : 100);
        recorder->recording_pass();
    }
    size_t rolls() { return events_named(world.app.sink, "hud_4242_rng_generate_random_number").size(); }
    std::vector<nlohmann::ordered_json> odds() {
        std::vector<nlohmann::ordered_json> out;
        for (auto& [n, p] : events_named(world.app.sink, "hud_4242_pot_odds_update")) out.push_back(p);
        return out;
    }

    HudWorld world;
    std::shared_ptr<ActionRecorder> recorder;
};

TEST_F(Recorder, PotSequencesStartHandsAndRoll) {
    struct Step {
        const char* pot;
        size_t rolls;  // after this pass
        const char* last_pot;
    };
    struct Sequence {
        const char* what;
        std::vector<Step> steps;
    } sequences[] = {
        {"below the initial 15: a new hand, no roll", {{"$1.50", 0, "1.50"}}},
        {"a first pot above 15 rolls once, the same pot again not",
         {{"$20", 1, "20"}, {"$20", 1, "20"}}},
        {"rises roll, falls start hands", {{"2", 0, "2"}, {"3.5", 1, "3.5"}, {"5", 2, "5"}, {"0.75", 2, "0.75"}}},
        {"cents are whole units", {{"75¢", 0, "0.75"}}},
        {"a real 0 after a pot is a fall", {{"$2", 0, "2"}, {"$0", 0, "0"}, {"$1", 1, "1"}}},
    };
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.what);
        SetUp();
        world.app.sink.events.clear();
        for (const Step& step : seq.steps) {
            pass(step.pot);
            EXPECT_EQ(rolls(), step.rolls) << step.pot;
            EXPECT_EQ(recorder->hand().last_pot.to_string(), step.last_pot) << step.pot;
        }
    }
}

TEST_F(Recorder, ANewHandTakesTheBlindsFromTheSeatBets) {
    struct Case {
        const char* what;
        std::map<uint32_t, std::string> bets;
        const char* small_blind;
        const char* big_blind;
        std::optional<BetUnit> unit;
    } cases[] = {
        {"two smallest, unit of the first seat", {{2, "$1"}, {1, "$0.50"}, {4, "$4"}}, "0.50", "1", BetUnit::Dollars},
        {"cents divided by 100", {{1, "50¢"}, {3, "1"}}, "0.5", "1", BetUnit::Cents},
        {"one bet: blinds stay", {{3, "$0.25"}}, "0.5", "1", BetUnit::Dollars},
        {"no bet: unit none, blinds stay", {}, "0.5", "1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        pass("$1.50", c.bets);
        const HandState hand = recorder->hand();
        EXPECT_EQ(hand.small_blind.to_string(), c.small_blind);
        EXPECT_EQ(hand.big_blind.to_string(), c.big_blind);
        EXPECT_EQ(hand.bet_unit, c.unit);
    }
}

// A new hand after one whose blinds were read surely (0.05 and 0.10): only
// sure reads make the new blinds, and a doubtful or failed seat read leaves
// the call unknown, so no pot odds are sent from that pass.
TEST_F(Recorder, OnlySureSeatReadsMakeTheBlindsAndThePotOdds) {
    constexpr int kDoubtful = kAmountSureConfidence - 1, kFails = PaintedOcr::kReadFails;
    struct Case {
        const char* what;
        std::map<uint32_t, Bet> bets;  // seat 0 is the user's
        const char* small_blind;
        const char* big_blind;
        bool pot_odds;
        const char* three_big_blinds;  // typed for "3 BB"
    } cases[] = {
        {"sure blinds, the own box blank (a bet of 0)", {{1, {"$0.10"}}, {2, {"$0.25"}}}, "0.10", "0.25", true, "0.75"},
        {"sure at the threshold", {{1, {"$0.10", kAmountSureConfidence}}, {2, {"$0.25", kAmountSureConfidence}}},
         "0.10", "0.25", true, "0.75"},
        // "0.25" read without its point: 25 would make "3 BB" 75.
        {"a doubtful big blind keeps both", {{1, {"$0.10"}}, {2, {"025", 0}}}, "0.05", "0.10", false, "0.30"},
        {"a doubtful small blind keeps both", {{1, {"010", kDoubtful}}, {2, {"$0.25"}}}, "0.05", "0.10", false, "0.30"},
        {"a failed big blind read keeps both", {{1, {"$0.10"}}, {2, {"", kFails}}}, "0.05", "0.10", false, "0.30"},
        {"a doubtful call bet beside sure blinds",
         {{1, {"$0.10"}}, {2, {"$0.25"}}, {3, {"$2", kDoubtful}}}, "0.10", "0.25", false, "0.75"},
        {"a failed call bet beside sure blinds",
         {{1, {"$0.10"}}, {2, {"$0.25"}}, {3, {"$2", kFails}}}, "0.10", "0.25", false, "0.75"},
        {"a doubtful own bet", {{0, {"$0.10", kDoubtful}}, {2, {"$0.25"}}, {4, {"$0.50"}}}, "0.25", "0.50", false,
         "1.50"},
        {"a failed own bet", {{0, {"$0.10", kFails}}, {2, {"$0.25"}}, {4, {"$0.50"}}}, "0.25", "0.50", false, "1.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        pass("$0.15", {{1, "$0.05"}, {2, "$0.10"}});
        pass("$0.40");
        world.app.sink.events.clear();
        pass_reads("$0.35", c.bets);  // the pot falls: a new hand
        const HandState hand = recorder->hand();
        EXPECT_EQ(hand.small_blind.to_string(), c.small_blind);
        EXPECT_EQ(hand.big_blind.to_string(), c.big_blind);
        EXPECT_EQ(odds().size(), c.pot_odds ? 1u : 0u);
        EXPECT_EQ(*big_blind_bet_text("3", recorder->big_blind()), c.three_big_blinds);
    }
}

TEST_F(Recorder, PotOddsAreSentWhileThereIsACallToMake) {
    pass("$10", {{2, "$5"}});
    ASSERT_EQ(odds().size(), 1u);
    EXPECT_EQ(odds()[0].dump(), R"({"potOdds":33.333333333333336})");
    pass("$10", {{2, "$2"}, {0, "$2"}});   // matched
    pass("$0", {{2, "$2"}});               // no pot
    EXPECT_EQ(odds().size(), 1u);
    pass("$10", {{2, "$5"}, {3, "$5"}, {0, "$0"}});  // two seats with the largest bet
    ASSERT_EQ(odds().size(), 2u);
    EXPECT_EQ(odds()[1].dump(), R"({"potOdds":33.333333333333336})");
}

TEST_F(Recorder, ABlankPotIsNoReading) {
    pass("$0.15", {{1, "$0.05"}, {2, "$0.10"}});
    EXPECT_EQ(recorder->big_blind().to_string(), "0.10");
    pass("$0.40");
    ASSERT_EQ(rolls(), 1u);
    // Between hands: pot and bets blank for two passes.
    pass("");
    pass("");
    EXPECT_EQ(recorder->hand().last_pot.to_string(), "0.40");
    EXPECT_EQ(recorder->big_blind().to_string(), "0.10");
    // The next hand's pot falls from 0.40: its blinds, no roll.
    pass("$0.35", {{1, "$0.10"}, {2, "$0.25"}});
    EXPECT_EQ(rolls(), 1u);
    EXPECT_EQ(recorder->big_blind().to_string(), "0.25");
    EXPECT_EQ(*big_blind_bet_text("3", recorder->big_blind()), "0.75");
}

TEST_F(Recorder, NothingIsReadFromAFrameOfAnotherSizeOrWithoutAPotArea) {
    recorder->set_window_size(900, 700);
    pass("$20", {{2, "$5"}});
    EXPECT_EQ(world.ocr->calls, 0);
    EXPECT_FALSE(recorder->state().pot_crop);
    recorder->set_window_size(1000, 700);
    {
        std::unique_lock lock(world.layout().mutex);
        world.layout().config.tables["6-max-ring"].pot_position = {0.95, 0.3, 0.1, 0.05};  // past the right edge
    }
    pass("$20", {{2, "$5"}});
    EXPECT_EQ(world.ocr->calls, 0);
    EXPECT_EQ(rolls(), 0u);
    EXPECT_TRUE(recorder->state().seat_crops.empty());
}

TEST_F(Recorder, IdenticalPixelsAreAnsweredWithoutTheEngine) {
    pass("$10", {{2, "$5"}});
    const int first = world.ocr->calls;
    EXPECT_GT(first, 0);
    recorder->recording_pass();  // the same image
    EXPECT_EQ(world.ocr->calls, first);
    EXPECT_EQ(odds().size(), 2u);
    world.paint(bet_box(2), "$6");
    recorder->recording_pass();
    EXPECT_EQ(world.ocr->calls, first + 1);
}

TEST_F(Recorder, ThePercentageBetReadsFreshCropsOrKeepsTheOldOnes) {
    EXPECT_FALSE(recorder->recorder_pot_amount());
    EXPECT_EQ(recorder->recorder_seat_bet(3)->to_string(), "0");
    world.paint(pot_box(), "$10");
    world.paint(bet_box(1), "$2");
    recorder->capture_bet_areas();
    EXPECT_EQ(recorder->recorder_pot_amount()->to_string(), "10");
    testing::internal::CaptureStdout();
    EXPECT_EQ(recorder->recorder_seat_bet(1)->to_string(), "2");
    EXPECT_EQ(recorder->recorder_seat_bet(2)->to_string(), "0");  // a blank box
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Seat 1 OCR: '$2' -> 2\nSeat 2 OCR: '' -> 0\n");
    // A read the engine fails is unknown, not 0.
    world.paint(bet_box(2), "", PaintedOcr::kReadFails);
    recorder->capture_bet_areas();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(recorder->recorder_seat_bet(2));
    testing::internal::GetCapturedStdout();
    // No frame: the crops kept before are read.
    world.desktop->failures["grab"] = "gone";
    world.paint(pot_box(), "$50");
    recorder->capture_bet_areas();
    EXPECT_EQ(recorder->recorder_pot_amount()->to_string(), "10");
}

}  // namespace
}  // namespace vm::test
