#include "ocr/bet_amount.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

Decimal dec(const char* s) { return *Decimal::parse(s); }

TEST(ParseBetAmount, UnitAndNumber) {
    struct Case {
        const char* text;
        const char* value;
        BetUnit unit;
    } cases[] = {
        {"$12.50", "12.50", BetUnit::Dollars},
        {"$5c", "5", BetUnit::Dollars},  // the dollar test comes first
        {"75¢", "75", BetUnit::Cents},
        {"75c", "75", BetUnit::Cents},
        {"75C", "75", BetUnit::Unmarked},
        {"2.5 BB", "2.5", BetUnit::BigBlinds},
        {"2.5bb", "2.5", BetUnit::BigBlinds},
        {"2.5Bb", "2.5", BetUnit::BigBlinds},
        {"2.588", "2.5", BetUnit::BigBlinds},  // OCR's reading of 2.5BB
        {"1288", "12", BetUnit::BigBlinds},
        {"88", "0", BetUnit::BigBlinds},
        {"BB", "0", BetUnit::BigBlinds},
        {"  3.75 \n", "3.75", BetUnit::Unmarked},
        {"", "0", BetUnit::Unmarked},
        {"12.", "12", BetUnit::Unmarked},
        {"0.5", "0.5", BetUnit::Unmarked},
        {".5", "5", BetUnit::Unmarked},
        {"abc", "0", BetUnit::Cents},
        {"xyz", "0", BetUnit::Unmarked},
        {"$ 4", "4", BetUnit::Dollars},
        {"4 $", "4", BetUnit::Unmarked},  // a unit sign elsewhere plays no part
        // Thousands separators, read as the hand histories' amounts are.
        {"1,250", "1250", BetUnit::Unmarked},
        {"$1,250", "1250", BetUnit::Dollars},
        {"1,250.00", "1250.00", BetUnit::Unmarked},
        {"$2,000,000", "2000000", BetUnit::Dollars},
        {"1,5 BB", "1.5", BetUnit::BigBlinds},
        {"99999999999999999999999999999999", "0", BetUnit::Unmarked},  // beyond the decimal type
    };
    for (const auto& c : cases) {
        BetAmount a = parse_bet_amount(c.text);
        EXPECT_EQ(a.value, dec(c.value)) << c.text;
        EXPECT_EQ(a.unit, c.unit) << c.text << " gave " << bet_unit_name(a.unit);
    }
}

TEST(ParseBetAmount, UnitHintAppliesToUnmarkedAmountsOnly) {
    EXPECT_EQ(parse_bet_amount("3", BetUnit::BigBlinds), (BetAmount{3, BetUnit::BigBlinds}));
    EXPECT_EQ(parse_bet_amount("3", BetUnit::Dollars), (BetAmount{3, BetUnit::Unmarked}));
    EXPECT_EQ(parse_bet_amount("$3", BetUnit::BigBlinds), (BetAmount{3, BetUnit::Dollars}));
    EXPECT_EQ(parse_bet_amount("30c", BetUnit::BigBlinds), (BetAmount{30, BetUnit::Cents}));
    EXPECT_EQ(parse_bet_amount("", BetUnit::BigBlinds), (BetAmount{0, BetUnit::BigBlinds}));
}

// Answers recognize_amount with a fixed text or error.
class ScriptedEngine : public OcrEngine {
public:
    explicit ScriptedEngine(Result<std::string> answer) : answer_(std::move(answer)) {}
    Result<std::string> recognize_text_in_region(CapturedFrame, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return unexpected();
    }
    Result<std::string> recognize_amount_in_region_keep_whitelist(CapturedFrame, uint32_t, uint32_t, uint32_t,
                                                                  uint32_t) override {
        return unexpected();
    }
    Result<std::string> recognize_amount_keep_whitelist(CapturedFrame) override { return unexpected(); }
    Result<std::string> recognize_amount_in_region(CapturedFrame, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return unexpected();
    }
    Result<std::string> recognize_amount(CapturedFrame) override { return answer_; }
    Result<std::string> recognize_amount_debug(CapturedFrame) override { return unexpected(); }

private:
    Result<std::string> unexpected() {
        ADD_FAILURE() << "the amount readers use recognize_amount only";
        return Result<std::string>::failure("unexpected");
    }
    Result<std::string> answer_;
};

TEST(OcrBetAmount, ReadersTurnTextsAndErrorsIntoAmounts) {
    struct Case {
        const char* name;
        Result<std::string> answer;
        BetUnit hint;
        BetAmount plain, hinted;
    } cases[] = {
        {"a dollar amount", std::string("$12.50"), BetUnit::BigBlinds, {dec("12.50"), BetUnit::Dollars},
         {dec("12.50"), BetUnit::Dollars}},
        {"a bare number", std::string("3"), BetUnit::BigBlinds, {3, BetUnit::Unmarked}, {3, BetUnit::BigBlinds}},
        {"a blank box", std::string(""), BetUnit::BigBlinds, {0, BetUnit::Unmarked}, {0, BetUnit::BigBlinds}},
        {"a blank box, dollar hint", std::string(""), BetUnit::Dollars, {0, BetUnit::Unmarked},
         {0, BetUnit::Unmarked}},
        {"an OCR error", Result<std::string>::failure("Invalid dimensions"), BetUnit::BigBlinds,
         {0, BetUnit::Unmarked}, {0, BetUnit::Unmarked}},
    };
    const CapturedFrame image{2, 1, std::vector<uint8_t>(8, 0)};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine(c.answer);
        EXPECT_EQ(ocr_bet_amount(image, engine), c.plain);
        EXPECT_EQ(ocr_bet_amount_with_unit_hint(image, engine, c.hint), c.hinted);
    }
}

}  // namespace
}  // namespace vm
