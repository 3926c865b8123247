#include "ocr/bet_amount.h"

#include "hand_reader/amounts.h"
#include "ocr/text_util.h"

namespace vm {
namespace {

bool ends_with_big_blinds(std::string_view t) {
    if (t.size() < 2) return false;
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    return up(t[t.size() - 2]) == 'B' && up(t[t.size() - 1]) == 'B';
}

}  // namespace

const char* bet_unit_name(BetUnit unit) {
    switch (unit) {
        case BetUnit::Dollars: return "Dollars";
        case BetUnit::Cents: return "Cents";
        case BetUnit::BigBlinds: return "BigBlinds";
        case BetUnit::Unmarked: return "Unmarked";
    }
    return "Unmarked";
}

BetAmount parse_bet_amount(std::string_view text) {
    std::string_view t = trim_white_space(text);
    BetAmount out;
    if (t.starts_with("$")) {
        out.unit = BetUnit::Dollars;
    } else if (t.ends_with("¢") || t.ends_with("c")) {
        out.unit = BetUnit::Cents;
    } else if (ends_with_big_blinds(t) || t.ends_with("88")) {
        out.unit = BetUnit::BigBlinds;
        // OCR reads BB as 88; the digits are no part of the number.
        if (t.ends_with("88")) t.remove_suffix(2);
    }
    // The number is read as the hand histories' amounts are, so that "1,250"
    // is 1250 and not 1.
    if (auto v = read_amount(t)) out.value = *v;
    return out;
}

BetAmount parse_bet_amount(std::string_view text, BetUnit hint) {
    BetAmount a = parse_bet_amount(text);
    if (a.unit == BetUnit::Unmarked && hint == BetUnit::BigBlinds) a.unit = BetUnit::BigBlinds;
    return a;
}

BetAmount ocr_bet_amount(const CapturedFrame& image, OcrEngine& engine) {
    auto text = engine.recognize_amount(image);
    if (!text) return {};
    return parse_bet_amount(*text);
}

BetAmount ocr_bet_amount_with_unit_hint(const CapturedFrame& image, OcrEngine& engine, BetUnit hint) {
    auto text = engine.recognize_amount(image);
    if (!text) return {};
    return parse_bet_amount(*text, hint);
}

}  // namespace vm
