// A bet whose point the layout has no key for, into the text boxes clients
// are built from: a Qt 6 QLineEdit, a GTK 3 GtkEntry, a Chromium <input> and
// the fake table, side by side on one display without a window manager,
// under maps with a keypad comma in some group and maps without one, Num
// Lock off and on. The real program, one start for all.
#include "bet_tables.h"
#include "hud_support.h"
#include "point_rows.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

namespace fs = std::filesystem;

// A table of some client: how to put "999" back with the focus off the
// box, as between hands, and what the box holds.
struct Client {
    std::string name;
    std::string label;
    std::function<void()> reset;
    std::function<std::string()> box;
};

// Chromium's app window drawing a page with an <input> at the bet-input
// point, its value read and reset over DevTools.
class BrowserTable {
public:
    static constexpr const char* kTitle = "NLH 0.05/0.10 Browser";
    BrowserTable(const std::string& display, int x, int y)
        : child_(start(display, x, y)), cdp_(e2e::Cdp::connect(port_, url_, 30s)) {
        if (!cdp_) throw std::runtime_error("no DevTools page: " + e2e::read_file(dir_.path() / "err.txt"));
        if (!eventually(
                [&] {
                    return cdp_->evaluate("document.readyState === 'complete' && !!document.getElementById('bet') && "
                                          "outerWidth === 1000 && innerWidth > 0")
                        .get<bool>();
                },
                10s))
            throw std::runtime_error("the browser's page did not load at its size");
        eventually(
            [&] {
                for (const auto& w : e2e::x_windows(display))
                    if (w.viewable && w.net_wm_name == std::string(kTitle)) window_ = w.id;
                return window_ != 0;
            },
            10s);
        if (!window_) throw std::runtime_error("no browser window");
    }
    std::string label() const { return "hud_" + std::to_string(window_); }
    // The input put on the bet-input point again each time, from the sizes
    // the window has then: a window that settled late would have it
    // elsewhere, and the bet's click would miss it.
    void reset() {
        const Frac b = builtin_bet_input();
        cdp_->evaluate("(() => { const i = document.getElementById('bet');"
                       " i.style.left = (" + std::to_string(b.x) +
                       " * outerWidth - (outerWidth - innerWidth) - 55) + 'px';"
                       " i.style.top = (" + std::to_string(b.y) +
                       " * outerHeight - (outerHeight - innerHeight) - 12) + 'px';"
                       " i.value = '999'; document.activeElement.blur(); return true; })()");
    }
    std::string box() { return cdp_->evaluate("document.getElementById('bet').value").get<std::string>(); }

private:
    std::unique_ptr<e2e::Child> start(const std::string& display, int x, int y) {
        const std::string chromium = e2e::program_on_path("chromium");
        if (::access(chromium.c_str(), X_OK) != 0) throw std::runtime_error("no chromium on PATH");
        e2e::write_file(dir_.path() / "table.html",
                        std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + kTitle +
                            "</title><style>html,body{margin:0;height:100%;background:#1f5130;overflow:hidden}"
                            "#bet{position:absolute;width:110px;height:24px;box-sizing:border-box;font-size:16px}"
                            "</style></head><body><input id=\"bet\" value=\"999\"></body></html>");
        const auto argv = chromium_app_command(chromium, url_, dir_.path() / "profile", port_, x, y);
        return std::make_unique<e2e::Child>(argv, std::map<std::string, std::optional<std::string>>{{"DISPLAY", display}},
                                            dir_.path(), dir_.path() / "out.txt", dir_.path() / "err.txt");
    }

    e2e::TempFolder dir_;
    const int port_ = e2e::free_port();
    const std::string url_ = "file://" + (dir_.path() / "table.html").string();
    std::unique_ptr<e2e::Child> child_;
    std::optional<e2e::Cdp> cdp_;
    unsigned long window_ = 0;
};

// Each reply "ok" with exactly the amount in the box, whichever keysym the
// point was lent as: a toolkit reads a lent key as its keysym, Chromium
// types its character, the fake table reads it through Xlib.
TEST(HudBetsWhosePointIsLent, EveryToolkitBoxGetsThePointUnderMapsWithAndWithoutAKeypadComma) {
    // Four 1000 x 700 tables side by side, nothing over another's bet point.
    HudRun run({.compositor = false, .screen = "2200x1560x24"});
    ToolkitTable qt(run.display(), VM_QT_TABLE, "NLH 0.05/0.10 Qt", 40, 40);
    ToolkitTable gtk(run.display(), VM_GTK_TABLE, "NLH 0.05/0.10 GTK", 1140, 40);
    BrowserTable browser(run.display(), 40, 820);
    auto fake = run.open_table({.x = 1140, .y = 820});
    fake->commands({bet_box_at(builtin_bet_input())});
    const Client clients[] = {
        {"Qt", qt.label(), [&] { qt.reset(); }, [&] { return qt.box(); }},
        {"GTK", gtk.label(), [&] { gtk.reset(); }, [&] { return gtk.box(); }},
        {"Chromium", browser.label(), [&] { browser.reset(); }, [&] { return browser.box(); }},
        {"fake", fake->label(), [&] { fake->command("reset"); }, [&] { return fake->box_text(); }},
    };
    ASSERT_EQ(run.start_monitoring(), ok());
    for (const Client& c : clients) ASSERT_TRUE(listed(run, c.label)) << c.name << said(run);

    std::ostringstream summary;
    int whole = 0, wrong = 0;
    for (const point::MapRow& row : point::kMaps) {
        for (const bool num_lock : {false, true}) {
            const std::string lock = num_lock ? "Num Lock on" : "Num Lock off";
            SCOPED_TRACE(std::string(row.name) + ", " + lock);
            ASSERT_EQ(point::set_map(run.display(), row, num_lock), "");
            for (const Client& c : clients) {
                for (const std::string amount : point::kAmounts) {
                    SCOPED_TRACE(c.name + ", " + amount);
                    c.reset();
                    const auto asked = Clock::now();
                    const json reply = run.invoke("input_bet_big_blinds", {{"label", c.label}, {"amount", amount}});
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
                    // The client takes its keys in on its own time.
                    eventually([&] { return c.box() == amount; }, 2s);
                    const std::string box = c.box();
                    summary << "[point] " << row.name << " | " << lock << " | " << c.name << " | " << amount << " | "
                            << (reply == ok() ? std::string("ok") : reply.value("value", reply.dump())) << " | \""
                            << box << "\" | " << ms << " ms\n";
                    EXPECT_EQ(reply, ok());
                    EXPECT_EQ(box, amount);
                    (reply == ok() && box == amount ? whole : wrong) += 1;
                }
            }
        }
    }
    std::cout << summary.str() << "[point] whole " << whole << ", wrong " << wrong << std::endl;
    keep_screenshot(run.display(), "VM_HUD_POINT_SHOTS", "bet_point");
    vm::test::set_keyboard(run.display(), {});
}

}  // namespace
}  // namespace hud
