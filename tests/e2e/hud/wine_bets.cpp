#include "wine_bets.h"

#include "bet_tables.h"

#include <chrono>
#include <iterator>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {

using vm::test::WineTable;

void WineBox::reset() {
    table_.command("reset");
    seen_ = table_.box_history().size();
}

std::string WineBox::since_reset() {
    std::string out;
    const auto texts = table_.box_history();
    for (std::size_t i = seen_; i < texts.size(); ++i) out += " \"" + texts[i] + "\"";
    return out;
}

WineBet WineBets::big_blinds(WineTable& table, const std::string& label, const std::string& amount, bool managed,
                             const std::string& head) {
    return bet(table, label, "input_bet_big_blinds", {{"amount", amount}}, amount, managed, head);
}

WineBet WineBets::bet(WineTable& table, const std::string& label, const std::string& command, json args,
                      const std::string& amount, bool managed, const std::string& head) {
    WineBox box(table);
    box.reset();
    args["label"] = label;
    WineBet b;
    const auto asked = Clock::now();
    b.reply = run_.invoke(command, args);
    b.replied = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(b.replied - asked).count();
    const bool landed = b.reply == ok();
    b.box = box.settled(landed ? amount : "999");
    summary_ << head << " | " << (landed ? std::string("ok") : b.reply.value("value", b.reply.dump())) << " | \""
             << b.box << "\" | " << ms << " ms |" << box.since_reset() << "\n";
    if (landed) {
        EXPECT_EQ(b.box, amount) << "an \"ok\" over a box that holds something else";
        b.whole = b.box == amount;
        (b.whole ? whole_ : wrong_) += 1;
    } else {
        // Only a window manager's hold on the click may outlast the bet's
        // wait.
        EXPECT_TRUE(managed) << b.reply;
        EXPECT_EQ(b.reply, error("Bet stopped: another program holds the keyboard or the mouse while betting on "
                                 "table window " + label.substr(4) + "; nothing was typed"));
        EXPECT_EQ(b.box, "999") << "a refusal over a box that changed";
        (b.box == "999" ? refused_ : wrong_) += 1;
    }
    return b;
}

std::string WineBets::counts() const {
    return "whole " + std::to_string(whole_) + ", refused " + std::to_string(refused_) + ", wrong " +
           std::to_string(wrong_);
}

void WineUnderAWindowManager::SetUp() {
    if (const std::string missing = vm::test::wine_missing(); !missing.empty()) GTEST_SKIP() << missing;
    run_ = std::make_unique<HudRun>(HudRun::Options{.compositor = false, .screen = screen_});
    prefix_ = std::make_unique<vm::test::WinePrefix>(folder_.path(), run_->display());
    if (GetParam()) {
        wm_ = std::make_unique<vm::test::Openbox>(run_->display());
        ASSERT_TRUE(wm_->ready()) << "openbox did not start";
    }
    ASSERT_EQ(run_->start_monitoring(), ok());
}

void BothEditsSideBySide::SetUp() {
    ASSERT_NO_FATAL_FAILURE(WineUnderAWindowManager::SetUp());
    if (IsSkipped()) return;
    const int xs[] = {40, 1140};
    const char* letters[] = {"A", "B"};
    for (std::size_t i = 0; i < std::size(kEdits); ++i) {
        const Edit& edit = kEdits[i];
        const std::string title = std::string("NLH 0.05/0.10 Wine ") + letters[i];
        auto process = std::make_unique<WineTable>(
            prefix(), WineTable::Options{.exe = edit.exe, .title = title, .x = xs[i], .y = 60, .pot = "$25"});
        const std::string label = label_by_title(run(), title);
        ASSERT_FALSE(label.empty()) << "the monitor did not list " << edit.name << said(run());
        tables_.push_back({edit, std::move(process), label});
    }
}

std::string window_manager_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Openbox" : "NoWindowManager";
}

}  // namespace hud
