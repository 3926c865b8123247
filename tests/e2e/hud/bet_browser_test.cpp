// A bet into a table drawn by a browser, as browser-based poker clients
// are: Debian's Chromium with a local page in an app window titled as a
// table, its <input> at the layout's bet box holding "999", the value read
// back over the browser's DevTools port. Chromium reads a lent key code as
// no key for its shortcuts, so under a layout without a only Home and
// Shift+End replace the box's text; under lt the digits, on the level-3
// shift, are lent keys of their own.
#include "bet_tables.h"
#include "hud_support.h"
#include "xvfb/keyboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

constexpr const char* kTitle = "NLH 0.05/0.10 Browser";

std::string page() {
    return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + kTitle +
           "</title><style>html,body{margin:0;height:100%;background:#1f5130;overflow:hidden}"
           "#bet{position:absolute;width:110px;height:24px;box-sizing:border-box;font-size:16px}</style>"
           "</head><body><input id=\"bet\" value=\"999\"></body></html>";
}

TEST(HudBetsIntoABrowser, TheInputHoldsTheWholeAmountWithOrWithoutAnA) {
    const std::string chromium = e2e::program_on_path("chromium");
    ASSERT_EQ(::access(chromium.c_str(), X_OK), 0) << "no chromium on PATH";
    HudRun run({.compositor = false});
    e2e::TempFolder dir;
    e2e::write_file(dir.path() / "table.html", page());
    const int port = e2e::free_port();
    const auto argv = chromium_app_command(chromium, "file://" + (dir.path() / "table.html").string(),
                                           dir.path() / "profile", port, 100, 50);
    e2e::Child browser(argv, {{"DISPLAY", run.display()}}, dir.path(), dir.path() / "out.txt",
                       dir.path() / "err.txt");
    auto cdp = e2e::Cdp::connect(port, "file://" + (dir.path() / "table.html").string(), 30s);
    ASSERT_TRUE(cdp) << "no DevTools page; stderr:\n" << e2e::read_file(dir.path() / "err.txt");
    // The input's centre on the bet-input point of the window, whose page
    // lies below the browser's own frame, if it draws one.
    const Frac b = builtin_bet_input();
    ASSERT_TRUE(e2e::eventually(
        [&] {
            return cdp->evaluate("document.readyState === 'complete' && !!document.getElementById('bet') && "
                                 "outerWidth === 1000")
                .get<bool>();
        },
        10s));
    cdp->evaluate("(() => { const i = document.getElementById('bet');"
                  " i.style.left = (" + std::to_string(b.x) + " * outerWidth - (outerWidth - innerWidth) - 55) + 'px';"
                  " i.style.top = (" + std::to_string(b.y) + " * outerHeight - (outerHeight - innerHeight) - 12) + 'px';"
                  " return true; })()");
    unsigned long window = 0;
    ASSERT_TRUE(e2e::eventually(
        [&] {
            for (const auto& w : e2e::x_windows(run.display()))
                if (w.viewable && w.net_wm_name == std::string(kTitle)) window = w.id;
            return window != 0;
        },
        10s));
    const std::string label = "hud_" + std::to_string(window);
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, label)) << said(run);

    const char* value = "document.getElementById('bet').value";
    for (const char* layout : {"us", "gr", "ir", "lt"}) {
        SCOPED_TRACE(layout);
        vm::test::set_keyboard(run.display(), {.layouts = layout});
        for (const std::string amount : {"0.06", "12.5"}) {
            SCOPED_TRACE(amount);
            cdp->evaluate(std::string(value) + " = '999'; document.activeElement.blur(); true");
            EXPECT_EQ(run.invoke("input_bet_big_blinds", {{"label", label}, {"amount", amount}}), ok());
            // The browser takes its keys in on its own time.
            e2e::eventually([&] { return cdp->evaluate(value).get<std::string>() == amount; }, 2s);
            EXPECT_EQ(cdp->evaluate(value).get<std::string>(), amount);
        }
    }
    vm::test::set_keyboard(run.display(), {});
}

}  // namespace
}  // namespace hud
