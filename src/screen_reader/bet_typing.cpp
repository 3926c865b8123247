#include "screen_reader/bet_typing.h"

#include "platform/platform.h"
#include "util/utf8.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vm {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kHandsOffWait = 500ms;

std::mutex& typing_mutex() {
    static std::mutex m;
    return m;
}

std::optional<platform::WindowInfo> find_window(const BetTypingPlatform& p, uint32_t window_id) {
    auto list = p.window_list();
    if (!list) return std::nullopt;
    auto window = (*list)->find_window(window_id);
    return window ? *window : std::nullopt;
}

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

BetTypingPlatform default_bet_typing_platform() {
    return {[] { return platform::create_input_simulator(); }, [] { return platform::create_window_list(); },
            [] { return platform::create_window_foreground(); },
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

Result<void> type_bet_amount(uint32_t process_id, uint32_t window_id, int32_t x, int32_t y, std::string_view text) {
    return type_bet_amount(process_id, window_id, x, y, text, default_bet_typing_platform());
}

std::string table_window_gone(uint32_t window_id) {
    return "Table window " + std::to_string(window_id) + " is no longer open";
}

Result<void> type_bet_amount(uint32_t process_id, uint32_t window_id, int32_t x, int32_t y, std::string_view text,
                             const BetTypingPlatform& p) {
    return type_bet_amount(process_id, platform::InputTarget{window_id, 0, std::nullopt}, x, y, text, p);
}

namespace {

Result<void> bet_steps(platform::InputSimulator& input, uint32_t process_id, platform::InputTarget table, int32_t x,
                       int32_t y, std::string_view text, const BetTypingPlatform& p) {
    using R = Result<void>;
    const uint32_t window_id = table.window_id;

    auto cursor = input.cursor_position();
    if (!cursor) return R::failure("Failed to get cursor location: " + cursor.error());

    const std::string not_found = "Window not found for PID " + std::to_string(process_id);
    auto window = find_window(p, window_id);
    if (!window) return R::failure(not_found);
    // Another window under the table's id: the table is gone.
    if (table.generation != 0 && window->generation != table.generation) return R::failure(table_window_gone(window_id));
    table.generation = window->generation;

    auto foreground = p.foreground();
    if (!foreground) return R::failure("Failed to activate window: " + foreground.error());
    // Only a minimised table is restored: a maximised one stays maximised.
    if (window->minimised) (void)(*foreground)->restore(window_id);
    if (auto r = (*foreground)->bring_to_front(window_id); !r) return R::failure("Failed to activate window: " + r.error());

    // The window may have moved while it came back or to the front.
    window = find_window(p, window_id);
    if (!window) return R::failure(table_window_gone(window_id));
    if (table.generation != 0 && window->generation != table.generation) return R::failure(table_window_gone(window_id));
    if (x < 0 || y < 0 || x >= window->width || y >= window->height)
        return R::failure("Bet point outside the table window");
    const platform::Point target{clamp32(int64_t(window->x) + x), clamp32(int64_t(window->y) + y)};

    // Every event from here to the last key reaches the table or is not
    // sent, and every click and key finds the pointer on the bet point
    // (put back there where the user has moved it): should the table go,
    // what falls through lands in the input simulator's net under it.
    table.point = target;
    input.aim_at(table);
    bool typed_any = false;
    const std::string id = std::to_string(window_id);
    auto failed = [&](const char* what, const Result<void>& r) {
        const std::string& e = r.error();
        const std::string typed = typed_any ? "the bet box may hold part of the amount" : "nothing was typed";
        const std::string part = "the bet box may hold part of the amount";
        const std::string on = " while betting on table window " + id + "; ";
        if (e == platform::kTargetLost) return R::failure(table_window_gone(window_id));
        if (e == platform::kTargetCovered)
            return R::failure("Bet stopped: the bet point of table window " + id + " is covered by another window; " +
                              typed);
        if (e == platform::kPointerMoved)
            return R::failure("Bet stopped: the pointer moved during the click on table window " + id +
                              "; nothing was typed");
        // A change seen only once the key was sent: that key may have gone
        // in as another.
        if (e == platform::kInputHeld || e == platform::kHeldAtSend)
            return R::failure("Bet stopped: a mouse button or a key is held down" + on +
                              (e == platform::kHeldAtSend ? part : typed));
        if (e == platform::kInputPressed)
            return R::failure("Bet stopped: a mouse button or a key was pressed" + on + typed);
        if (e == platform::kInputGrabbed || e == platform::kGrabbedAtSend)
            return R::failure("Bet stopped: another program holds the keyboard or the mouse" + on +
                              (e == platform::kGrabbedAtSend ? part : typed));
        if (e == platform::kModifierLocked)
            return R::failure("Bet stopped: a modifier key is locked (sticky keys)" + on + typed);
        if (e == platform::kFocusLost)
            return R::failure("Bet stopped: table window " + id + " lost the keyboard focus; " + part);
        if (e == platform::kInputStopped) return R::failure("Bet stopped: the program is ending" + on + typed);
        if (e == platform::kLayoutChangedAtSend)
            return R::failure(std::string(what) + "The keyboard layout changed while the key was sent; " + part);
        return R::failure(what + e + (typed_any ? "; " + part : std::string()));
    };

    // The user's button would turn the click into a drag or a double click
    // elsewhere, a held Shift or Ctrl the keys into others: the bet waits
    // for the hand to let go, and is refused at the move should it not.
    (void)input.wait_until_released(kHandsOffWait);
    // A client reads its keyboard map at its first key and hears of changes
    // only after that: the keys the amount needs lent go in before the move,
    // so the map every client reads has them by the first key.
    if (auto r = input.lend_keys_for(text); !r) return failed("Failed to type text: ", r);
    // Control+a selects a box in most toolkits, yet not a plain Win32 edit
    // control (the caret stays where the click put it), and a Control
    // shortcut on a lent a is no key to some toolkits: Home and Shift+End
    // follow, which select a one-line box in each of them, after whatever
    // Control+a did. Without a in any layout only they are sent.
    const bool control_a = input.has_key(platform::Key::A);
    if (auto r = input.move_mouse(target); !r) return failed("Failed to move mouse: ", r);
    p.pause(20ms);
    if (auto r = input.click(platform::MouseButton::Left); !r) return failed("Failed to click: ", r);

    if (control_a) {
        if (auto r = input.key_down(platform::Key::Control); !r) return failed("Failed to press Ctrl: ", r);
        if (auto r = input.key_click(platform::Key::A); !r) {
            (void)input.key_up(platform::Key::Control);
            return failed("Failed to press A: ", r);
        }
        if (auto r = input.key_up(platform::Key::Control); !r) return failed("Failed to release Ctrl: ", r);
    }
    if (auto r = input.key_click(platform::Key::Home); !r) return failed("Failed to press Home: ", r);
    if (auto r = input.key_down(platform::Key::Shift); !r) return failed("Failed to press Shift: ", r);
    if (auto r = input.key_click(platform::Key::End); !r) {
        (void)input.key_up(platform::Key::Shift);
        return failed("Failed to press End: ", r);
    }
    if (auto r = input.key_up(platform::Key::Shift); !r) return failed("Failed to release Shift: ", r);
    p.pause(20ms);

    // A character at a time, so that a refusal tells whether any reached the box.
    for (size_t i = 0; i < text.size();) {
        const size_t n = std::max<size_t>(1, decode_utf8_at(text, i).length);
        if (auto r = input.type_text(text.substr(i, n)); !r) return failed("Failed to type text: ", r);
        typed_any = true;
        i += n;
    }
    p.pause(20ms);

    // Still aimed: a table whose client ended right after the keys (which
    // may then never have been read), or a press of the user's in the box
    // after them, is no bet made. The mouse goes back either way.
    auto back = input.move_mouse(*cursor);
    if (!back && (back.error() == platform::kTargetLost || back.error() == platform::kInputPressed)) {
        input.aim_at(std::nullopt);
        (void)input.move_mouse(*cursor);
        if (back.error() == platform::kInputPressed) return failed("Failed to restore cursor: ", back);
        return R::failure(table_window_gone(window_id));
    }
    // Every key went in, yet the program ends before the move back: no "ok"
    // for a bet it could not finish (the mouse stays on the bet point).
    if (!back && back.error() == platform::kInputStopped) return failed("Failed to restore cursor: ", back);
    if (!back) return R::failure("Failed to restore cursor: " + back.error());
    return Ok{};
}

}  // namespace

Result<void> type_bet_amount(uint32_t process_id, platform::InputTarget table, int32_t x, int32_t y,
                             std::string_view text, const BetTypingPlatform& p) {
    std::lock_guard lock(typing_mutex());
    auto made = p.input_simulator();
    if (!made) return Result<void>::failure("Failed to initialize input simulator: " + made.error());
    platform::InputSimulator& input = **made;
    Result<void> r = bet_steps(input, process_id, table, x, y, text, p);
    // Whatever the bet ended with, it leaves no key or button down: one
    // left down turns the user's next move into a drag, and the next bet
    // into a refusal.
    const auto down = input.let_go();
    if (r && down)
        return Result<void>::failure("Bet typed, but " + *down + " is still down after it on table window " +
                                     std::to_string(table.window_id));
    return r;
}

void put_back_lent_keys() { platform::put_back_lent_keys(); }
void put_back_keys_of_ended_runs() { platform::put_back_keys_of_ended_runs(); }

bool bet_under_way() {
    std::unique_lock lock(typing_mutex(), std::try_to_lock);
    return !lock.owns_lock();
}

}  // namespace vm
