// A bet into the text boxes poker clients are built from: a Qt 6 QLineEdit
// and a GTK 3 GtkEntry, each in a table window of its toolkit with the box at
// the layout's bet box holding "999", its text read back from the file the
// table writes on each change. Under lt the digits sit on the level-3 shift,
// so the bet lends them keys of their own; under gr there is no a for
// Control+a, and Home with Shift+End alone select the box.
#include "hud_support.h"
#include "xvfb/keyboard.h"
#include "xvfb/openbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <memory>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

namespace fs = std::filesystem;

struct ToolkitCase {
    const char* name;
    const char* program;
    const char* title;
    bool window_manager;
};

std::ostream& operator<<(std::ostream& out, const ToolkitCase& c) { return out << c.name; }

struct LayoutRow {
    const char* name;
    vm::test::KeyboardSetting keyboard;
};

const LayoutRow kLayouts[] = {
    {"us", {.layouts = "us"}},
    {"de", {.layouts = "de"}},
    {"fr", {.layouts = "fr"}},
    {"lt", {.layouts = "lt"}},
    {"us,ru with ru", {.layouts = "us,ru", .group = 1}},
    {"gr", {.layouts = "gr"}},
};

class HudBetsIntoAToolkitBox : public ::testing::TestWithParam<ToolkitCase> {};

TEST_P(HudBetsIntoAToolkitBox, TheBoxHoldsTheWholeAmountUnderEveryLayout) {
    const ToolkitCase& c = GetParam();
    HudRun run;
    std::unique_ptr<vm::test::Openbox> wm;
    if (c.window_manager) {
        wm = std::make_unique<vm::test::Openbox>(run.display());
        ASSERT_TRUE(wm->ready()) << "openbox did not start";
    }
    e2e::TempFolder dir;
    const fs::path text = dir.path() / "box.txt";
    const Frac b = builtin_bet_input();
    e2e::Child table({c.program, text.string(), "100", "50", std::to_string(b.x), std::to_string(b.y), c.title},
                     {{"DISPLAY", run.display()},
                      {"WAYLAND_DISPLAY", std::nullopt},
                      {"QT_QPA_PLATFORM", "xcb"},
                      {"GDK_BACKEND", "x11"},
                      {"NO_AT_BRIDGE", "1"}},
                     dir.path(), dir.path() / "out.txt", dir.path() / "err.txt");
    // The table says its client window's id: under openbox the root's
    // children are the frames.
    unsigned long window = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const std::string said = e2e::read_file(dir.path() / "out.txt");
            if (said.rfind("window ", 0) == 0 && said.back() == '\n') window = std::stoul(said.substr(7));
            return window != 0 && e2e::read_file(text) == "999";
        },
        20s))
        << "no table window; stderr:\n"
        << e2e::read_file(dir.path() / "err.txt");
    const std::string label = "hud_" + std::to_string(window);
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, label)) << said(run);

    for (const LayoutRow& row : kLayouts) {
        SCOPED_TRACE(row.name);
        vm::test::set_keyboard(run.display(), row.keyboard);
        ASSERT_EQ(vm::test::keyboard_differs(run.display(), row.keyboard), "") << "the layout did not take";
        for (const std::string amount : {"0.06", "12.5"}) {
            SCOPED_TRACE(amount);
            // "999" back and the focus off the box, as between hands; the
            // file written anew says the table has done it.
            fs::remove(text);
            ASSERT_EQ(::kill(table.pid(), SIGUSR1), 0);
            ASSERT_TRUE(eventually([&] { return e2e::read_file(text) == "999"; }, 5s)) << "the table did not reset";
            const json reply = run.invoke("input_bet_big_blinds", {{"label", label}, {"amount", amount}});
            // The table takes its keys in on its own time.
            eventually([&] { return e2e::read_file(text) == amount; }, 2s);
            const std::string got = e2e::read_file(text);
            std::cout << "[toolkit] " << c.name << " " << row.name << " " << amount << ": reply " << reply.dump()
                      << ", box \"" << got << "\"" << std::endl;
            EXPECT_EQ(reply, ok());
            EXPECT_EQ(got, amount);
        }
        if (std::string(row.name) == "lt")
            std::system(("DISPLAY=" + run.display() + " import -window root /tmp/bet_toolkit_" + c.name + "_lt.png")
                            .c_str());
    }
    vm::test::set_keyboard(run.display(), {});
}

INSTANTIATE_TEST_SUITE_P(Tables, HudBetsIntoAToolkitBox,
                         ::testing::Values(ToolkitCase{"Qt", VM_QT_TABLE, "NLH 0.05/0.10 Qt", false},
                                           ToolkitCase{"QtOpenbox", VM_QT_TABLE, "NLH 0.05/0.10 Qt", true},
                                           ToolkitCase{"Gtk", VM_GTK_TABLE, "NLH 0.05/0.10 GTK", false},
                                           ToolkitCase{"GtkOpenbox", VM_GTK_TABLE, "NLH 0.05/0.10 GTK", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hud
