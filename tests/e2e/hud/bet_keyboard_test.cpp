// A bet typed under the keyboard layouts users keep: two layouts with the
// second active, layouts whose digits are not on the plain level, Caps Lock
// and Num Lock on. The real program, a fake table on a private display whose
// keyboard is set with setxkbmap, the active layout locked as a switch does.
#include "hud_support.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <cctype>

#include <cstdlib>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

struct LayoutCase {
    const char* name;
    vm::test::KeyboardSetting keyboard;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.name; }

// The keysyms of the keys a table got from line `from` on after its last
// select all (Control+a's, then Home and Shift+End's), modifiers left out,
// a keypad digit or point (as digits only a level shift reaches are lent)
// named as the character it reads as: what the client reads as the amount.
std::vector<std::string> amount_keys(FakeTable& table, std::size_t from) {
    std::vector<std::string> out;
    const auto lines = table.lines();
    std::size_t start = lines.size();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].text == "select all") start = i + 1;
    for (std::size_t i = start; i < lines.size(); ++i) {
        const std::string& l = lines[i].text;
        if (l.rfind("key ", 0) != 0) continue;
        std::string sym = l.substr(4, l.find(' ', 4) - 4);
        if (sym.size() == 4 && sym.rfind("KP_", 0) == 0 && std::isdigit(static_cast<unsigned char>(sym[3])))
            sym = sym.substr(3);
        if (sym == "KP_Decimal") sym = "period";
        if (sym != "Shift_L" && sym != "Control_L" && sym != "ISO_Level3_Shift" && sym != "ISO_Level5_Shift")
            out.push_back(sym);
    }
    return out;
}

class HudBetsUnderAnyLayout : public ::testing::TestWithParam<LayoutCase> {};

// Each amount arrives as its own keysyms after a select-all, and the box
// holds it; the keyboard is as the user left it.
TEST_P(HudBetsUnderAnyLayout, TheBetBoxGetsTheAmountsOwnCharacters) {
    const LayoutCase& c = GetParam();
    HudRun run({.compositor = false});
    vm::test::set_keyboard(run.display(), c.keyboard);
    ASSERT_EQ(vm::test::keyboard_differs(run.display(), c.keyboard), "") << "the layout did not take";
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands({bet_box_at(builtin_bet_input())});
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, table->label())) << said(run);

    struct Bet {
        const char* amount;
        std::vector<std::string> keys;
    } bets[] = {{"0.06", {"0", "period", "0", "6"}}, {"12.5", {"1", "2", "period", "5"}}};
    for (const Bet& bet : bets) {
        SCOPED_TRACE(bet.amount);
        table->command("reset");
        const std::size_t from = table->line_count();
        // The big blind is 1 until the table shows one: the amount as given.
        EXPECT_EQ(run.invoke("input_bet_big_blinds", {{"label", table->label()}, {"amount", bet.amount}}), ok());
        EXPECT_EQ(table->box_text(), bet.amount);
        // Every layout here has a: Control+a selects, then Home and Shift+End.
        std::vector<std::string> reached = {click_at_bet_point(), "select all", "select all"};
        for (std::size_t n = 1; n <= std::string(bet.amount).size(); ++n)
            reached.push_back("text " + std::string(bet.amount).substr(0, n));
        EXPECT_EQ(table->input_lines(from), reached);
        EXPECT_EQ(amount_keys(*table, from), bet.keys);
        // No level shift: a client may read the key after one with its
        // state still on; characters only it reaches are lent keys.
        for (const auto& l : table->lines_with("key ", from))
            EXPECT_TRUE(l.text.rfind("key ISO_Level3_Shift ", 0) != 0 && l.text.rfind("key ISO_Level5_Shift ", 0) != 0)
                << l.text;
    }
    // The table as the user sees it after the last bet.
    std::system(("DISPLAY=" + run.display() + " import -window root /tmp/bet_keyboard_" + c.name + ".png").c_str());
    EXPECT_EQ(vm::test::keyboard_differs(run.display(), c.keyboard), "") << "the bet changed the keyboard";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HudBetsUnderAnyLayout,
    ::testing::Values(
        // The second of two layouts active.
        LayoutCase{"UsRuWithRu", {.layouts = "us,ru", .group = 1}},
        LayoutCase{"UsIlWithIl", {.layouts = "us,il", .group = 1}},
        LayoutCase{"UsFrWithFr", {.layouts = "us,fr", .group = 1}},
        LayoutCase{"FrUsWithUs", {.layouts = "fr,us", .group = 1}},
        LayoutCase{"RuUsWithUs", {.layouts = "ru,us", .group = 1}},
        LayoutCase{"UsDeWithDe", {.layouts = "us,de", .group = 1}},
        LayoutCase{"UsLtWithLt", {.layouts = "us,lt", .group = 1}},
        // The first active.
        LayoutCase{"UsRuWithUs", {.layouts = "us,ru"}},
        LayoutCase{"RuUsWithRu", {.layouts = "ru,us"}},
        LayoutCase{"DeUsWithDe", {.layouts = "de,us"}},
        // One layout: digits on the AltGr level, on the Shift level, or
        // moved by Caps Lock.
        LayoutCase{"LtAlone", {.layouts = "lt"}},
        LayoutCase{"FrAlone", {.layouts = "fr"}},
        LayoutCase{"BepoWithCapsLock", {.layouts = "fr", .variants = "bepo", .caps_lock = true}},
        LayoutCase{"UsWithCapsLock", {.layouts = "us", .caps_lock = true}},
        LayoutCase{"UsWithNumLock", {.layouts = "us", .num_lock = true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hud
