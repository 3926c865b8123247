// A heads-up split pot as the client writes it, in two goes: the hand, and
// (twelve seconds later, as a client was seen to do) the user's "collected"
// line. Read from the first write alone, the user lost 0.02.
#pragma once

namespace vm::test {

// The seats to the first "collected" line: the hand's body after its header.
inline constexpr const char* kSplitPotBody =
    "Seat 1: Ann ( $2.00 )\n"
    "Seat 3: Bob ( $2.00 )\n"
    "Bob posts small blind [$0.01]\n"
    "Ann posts big blind [$0.02]\n"
    "** Dealing down cards **\n"
    "Dealt to Bob [ Ah, Kd ]\n"
    "Bob calls [$0.01]\n"
    "Ann checks\n"
    "** Dealing flop ** [ 5h, 9c, Kh ]\n"
    "Ann checks\n"
    "Bob checks\n"
    "** Dealing turn ** [ 2d ]\n"
    "Ann checks\n"
    "Bob checks\n"
    "** Dealing river ** [ 3c ]\n"
    "Ann checks\n"
    "Bob checks\n"
    "Ann shows [ As, Kc ]\n"
    "Bob shows [ Ah, Ks ]\n"
    "** Summary **\n"
    "Ann collected [ $0.02 ]\n";

inline constexpr const char* kSplitPotRest = "Bob collected [ $0.02 ]\n";

}  // namespace vm::test
