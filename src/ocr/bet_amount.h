#pragma once

#include "ocr/ocr_engine.h"
#include "screen_reader/captured_frame.h"
#include "util/decimal.h"

#include <cstdint>
#include <string_view>

namespace vm {

enum class BetUnit : uint8_t { Dollars = 0, Cents = 1, BigBlinds = 2, Unmarked = 3 };

// An amount as the table shows it: 75¢ is 75 Cents. Callers divide Cents by
// 100; nothing converts money into big blinds or back.
struct BetAmount {
    Decimal value;
    BetUnit unit = BetUnit::Unmarked;
    bool operator==(const BetAmount& o) const { return value == o.value && unit == o.unit; }
};

const char* bet_unit_name(BetUnit unit);

// Never fails: text without a readable number gives 0.
BetAmount parse_bet_amount(std::string_view text);
// As parse_bet_amount; an unmarked amount takes the BigBlinds hint.
BetAmount parse_bet_amount(std::string_view text, BetUnit hint);

// The amount in an image (usually a crop of a capture); an OCR error gives
// 0 Unmarked.
BetAmount ocr_bet_amount(const CapturedFrame& image, OcrEngine& engine);
BetAmount ocr_bet_amount_with_unit_hint(const CapturedFrame& image, OcrEngine& engine, BetUnit hint);

}  // namespace vm
