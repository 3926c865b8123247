#pragma once

#include "platform/foreground.h"
#include "platform/input.h"
#include "platform/window_list.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vm {

// What bet typing needs of the platform; tests hand in fakes.
struct BetTypingPlatform {
    std::function<Result<std::unique_ptr<platform::InputSimulator>>()> input_simulator;
    std::function<Result<std::unique_ptr<platform::WindowList>>()> window_list;
    std::function<Result<std::unique_ptr<platform::WindowForeground>>()> foreground;
    std::function<void(std::chrono::milliseconds)> pause;
};
BetTypingPlatform default_bet_typing_platform();

// Types `text` into the table's bet box: restores the table window if it is
// minimised, brings it to the front, clicks at (x, y) relative to the
// window's top-left corner, replaces the box's content (Control+a, where
// some layout has a, then Home and Shift+End select it) and puts the mouse
// back.
// One sequence at a time in the process, so two bets never mix their
// keystrokes. Blocks for the whole sequence, its three 20 ms pauses included.
//
// Before the move to the click point the bet waits up to 500 ms for the
// user to let go of any mouse button or key (or a latched modifier, a lock
// of Control, Alt, Super, Hyper or Meta, or another program's hold of the
// keyboard or the mouse). Keys for characters that no key gives without a
// level shift (plain or with Shift) are lent before the move ("Failed to
// type text: No free key code for the character" when there are too few,
// nothing typed); a bet never presses the level-3 or level-5 shift. Every other stop after
// a character went in ends "; the bet box may hold part of the amount".
// From the activation to the move back every event is aimed at the table
// window (InputSimulator::aim_at), the click and each key with the pointer
// put back on the click point. The first refused event ends the sequence
// and nothing more is typed (Control or Shift is let go; the mouse stays
// where the sequence stopped):
//   the window gone or another under its id: "Table window {} is no longer
//   open" (also when it goes after the last key, which it may never have
//   read; the mouse is put back then);
//   another window over the click point: "Bet stopped: the bet point of
//   table window {} is covered by another window; nothing was typed" (once
//   a character went in: "...; the bet box may hold part of the amount");
//   the pointer moved between the click's press and release: "Bet stopped:
//   the pointer moved during the click on table window {}; nothing was
//   typed";
//   a button (any of them) or key still held (or latched) at the move, the
//   click or a key: "Bet stopped: a mouse button or a key is held down
//   while betting on table window {}; nothing was typed" (once a character
//   went in, or when the change was seen only after a key's send: "...; the
//   bet box may hold part of the amount");
//   another program holding the keyboard or the pointer, or a click still
//   held back after the wait: "Bet stopped: another program holds the
//   keyboard or the mouse while betting on table window {}; nothing was
//   typed" (or "...; the bet box may hold part of the amount");
//   after the click, a mouse button, a touch or a key (a modifier too)
//   pressed that the bet did not press, even one let go at once (a
//   touchpad's tap, a lone Alt that opens a window's menu), up to the move
//   back:
//   "Bet stopped: a mouse button or a key was pressed while betting on
//   table window {}; nothing was typed" (or "...; the bet box may hold part
//   of the amount");
//   Control, Alt, Super, Hyper or Meta locked, or another locked modifier
//   that changes what a key of the bet reads as: "Bet stopped: a modifier
//   key is locked (sticky keys) while betting on table window {}; nothing
//   was typed" (or "...; the bet box may hold part of the amount");
//   the keyboard focus elsewhere at a key: "Bet stopped: table window {}
//   lost the keyboard focus; the bet box may hold part of the amount";
//   the program ending (platform::stop_input): "Bet stopped: the program
//   is ending while betting on table window {}; nothing was typed" (or
//   "...; the bet box may hold part of the amount", also when it ends
//   before the move back).
// Success means every character reached the table and the table was still
// there after the last pause; a focus lost or a pointer moved after the last
// key does not undo it. A target generation of 0 takes the window listed
// under the id now.
Result<void> type_bet_amount(uint32_t process_id, uint32_t window_id, int32_t x, int32_t y, std::string_view text);
Result<void> type_bet_amount(uint32_t process_id, uint32_t window_id, int32_t x, int32_t y, std::string_view text,
                             const BetTypingPlatform& platform);
Result<void> type_bet_amount(uint32_t process_id, platform::InputTarget table, int32_t x, int32_t y,
                             std::string_view text, const BetTypingPlatform& platform);

// Keys lent characters that the layout has no key for stay lent while the
// program runs (a table's client may read its keys late); the program's
// shutdown puts them back.
void put_back_lent_keys();
// What a run that was killed left lent goes back when the next one starts.
void put_back_keys_of_ended_runs();

// Whether a bet's sequence holds the input now, its simulator not yet gone
// (which lets go of the keys it holds). For the program's end.
bool bet_under_way();

// The reply when the table's window is gone or is another window now.
std::string table_window_gone(uint32_t window_id);

}  // namespace vm
