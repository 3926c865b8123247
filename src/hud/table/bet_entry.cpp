#include "hud/table/bet_entry.h"

#include "hud/table/ocr_caller.h"
#include "hud/table/overlay_windows.h"
#include "screen_reader/bet_typing.h"
#include "util/saturate.h"

#include <algorithm>
#include <shared_mutex>

namespace vm {
namespace {

const char* kTooLarge = "Bet amount is too large";

Result<std::string> invalid(std::string_view shown) {
    return Result<std::string>::failure("Invalid bet amount: " + std::string(shown));
}

// Types at the bet-input point under the table resolver's read lock (the
// worker storing a new size waits for the bet), then raises the windows the
// typing put below the table.
Result<void> type_at_bet_input(HudTable& table, const std::string& text) {
    Result<void> typed;
    {
        std::shared_lock lock(table.resolver().mutex);
        const PixelPoint point = table.resolver().value.resolve_bet_input_point();
        typed = type_bet_amount(table.process_id(), platform::InputTarget{table.window_id(), table.generation(), std::nullopt},
                                saturate_to_i32(point.x), saturate_to_i32(point.y), text, table.platform().typing);
    }
    std::weak_ptr<HudTable> weak = table.weak_from_this();
    table.app().run_on_main_thread([weak] {
        if (auto t = weak.lock()) t->raise_windows();
    });
    return typed;
}

// The table's window, if it still is the one the table was found on: the
// same generation under the id and, where both say, the same process.
Result<platform::WindowInfo> find_table_window(const HudTable& table) {
    auto info = find_window_info(table.platform(), table.window_id(), table.generation());
    if (info && info->process_id != 0 && table.process_id() != 0 && info->process_id != table.process_id())
        return Result<platform::WindowInfo>::failure(table_window_gone(table.window_id()));
    return info;
}

}  // namespace

Result<std::string> big_blind_bet_text(std::string_view amount, const Decimal& big_blind) {
    auto value = Decimal::parse(amount);
    if (!value || *value <= Decimal(0)) return invalid(amount);
    auto product = value->checked_mul(big_blind);
    if (!product) return Result<std::string>::failure(kTooLarge);
    if (*product <= Decimal(0)) return invalid(product->to_string());
    return product->to_string();
}

Result<std::string> pot_percentage_bet_text(std::optional<Decimal> pot, const Decimal& largest_other,
                                            const Decimal& own, uint32_t percentage) {
    using R = Result<std::string>;
    if (!pot) return R::failure("Pot not read yet");
    auto call = largest_other.checked_sub(own);
    if (!call) return R::failure(kTooLarge);
    if (*call < Decimal(0)) call = Decimal(0);
    auto after_call = pot->checked_add(*call);
    auto product = after_call ? after_call->checked_mul(Decimal(int64_t(percentage))) : std::nullopt;
    auto share = product ? product->checked_div(Decimal(100)) : std::nullopt;
    auto amount = share ? call->checked_add(*share) : std::nullopt;
    if (!amount) return R::failure(kTooLarge);
    if (*amount <= Decimal(0)) return invalid(amount->to_string());
    return amount->to_string();
}

Result<void> enter_bet_in_big_blinds(HudTable& table, std::string_view amount) {
    if (auto info = find_table_window(table); !info)
        return Result<void>::failure(info.error());
    const Decimal big_blind = table.recorder() ? table.recorder()->big_blind() : Decimal(1);
    auto text = big_blind_bet_text(amount, big_blind);
    if (!text) return Result<void>::failure(text.error());
    return type_at_bet_input(table, *text);
}

Result<void> enter_bet_pot_percentage(HudTable& table, uint32_t percentage) {
    ActionRecorder* recorder = table.recorder().get();
    if (!recorder) return Result<void>::failure("Pot not read yet");
    OcrCallerScope who("percentage_bet");
    recorder->capture_bet_areas();
    std::optional<Decimal> pot = recorder->recorder_pot_amount();
    Decimal largest_other = 0;
    for (uint32_t s = 1; s < recorder->seats(); ++s) {
        const std::optional<Decimal> bet = recorder->recorder_seat_bet(s);
        if (!bet) pot.reset();  // a doubtful bet is no safer to bet from than a doubtful pot
        largest_other = std::max(largest_other, bet.value_or(Decimal(0)));
    }
    const std::optional<Decimal> own_bet = recorder->recorder_seat_bet(0);
    if (!own_bet) pot.reset();
    const Decimal own = own_bet.value_or(Decimal(0));
    auto text = pot_percentage_bet_text(pot, largest_other, own, percentage);
    if (!text) return Result<void>::failure(text.error());
    if (auto info = find_table_window(table); !info)
        return Result<void>::failure(info.error());
    return type_at_bet_input(table, *text);
}

}  // namespace vm
