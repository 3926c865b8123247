// The shell's window host in this process, on a display of the test's own:
// what the HUD relies on about when window requests take effect.
#include "e2e_support.h"
#include "shell/qt_shell.h"
#include "shell/scheme_handler.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstdio>
#include <thread>

namespace vm {
namespace {

class WindowHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new e2e::Xvfb();
        folder = new e2e::TempFolder();
        ::setenv("DISPLAY", display->display().c_str(), 1);
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
        ::setenv("XDG_RUNTIME_DIR", folder->path().c_str(), 1);
        register_page_scheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "window_host_test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        QtShell::Folders folders;
        folders.app_data = folder->path() / "data";
        folders.resources = folder->path();
        shell = new QtShell(std::move(folders), "pk_test_key");
    }
    static void TearDownTestSuite() {
        delete shell;
        delete app;
        delete display;
        delete folder;
    }

    static WindowSpec overlay(const std::string& label) { return overlay_window(label, "/rng/", 40, 60, 50, 50); }

    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static inline e2e::Xvfb* display = nullptr;
    static inline e2e::TempFolder* folder = nullptr;
    static inline QApplication* app = nullptr;
    static inline QtShell* shell = nullptr;
};

TEST_F(WindowHostTest, ALabelNamesOneWindowAtATime) {
    ASSERT_TRUE(shell->create_window(overlay("hud_1_rng")).ok());
    auto again = shell->create_window(overlay("hud_1_rng"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "a window with label `hud_1_rng` already exists");

    // Destroying is queued: the label is free once the loop has run it.
    shell->destroy_window("hud_1_rng");
    EXPECT_TRUE(shell->has_window("hud_1_rng"));
    EXPECT_FALSE(shell->create_window(overlay("hud_1_rng")).ok());
    settle();
    EXPECT_FALSE(shell->has_window("hud_1_rng"));
    EXPECT_TRUE(shell->create_window(overlay("hud_1_rng")).ok());
    shell->destroy_window("hud_1_rng");
    settle();
}

TEST_F(WindowHostTest, RequestsFromTheMainThreadTakeEffectAtOnceOthersWhenTheLoopRuns) {
    ASSERT_TRUE(shell->create_window(overlay("hud_2_rng")).ok());
    settle();
    auto state = shell->window_state("hud_2_rng");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->x, 40);
    EXPECT_EQ(state->y, 60);
    EXPECT_EQ(state->width, 50);
    EXPECT_EQ(state->height, 50);
    EXPECT_TRUE(state->visible);
    EXPECT_FALSE(state->click_through);

    ASSERT_TRUE(shell->set_position("hud_2_rng", 300.7, 200.2).ok());
    ASSERT_TRUE(shell->set_click_through("hud_2_rng", true).ok());
    state = shell->window_state("hud_2_rng");
    EXPECT_EQ(state->x, 300);
    EXPECT_EQ(state->y, 200);
    EXPECT_TRUE(state->click_through);

    std::thread worker([] {
        EXPECT_TRUE(shell->set_position("hud_2_rng", 10, 20).ok());
        EXPECT_TRUE(shell->set_size("hud_2_rng", 66, 50).ok());
        EXPECT_TRUE(shell->set_click_through("hud_2_rng", false).ok());
    });
    worker.join();
    state = shell->window_state("hud_2_rng");
    EXPECT_EQ(state->x, 300) << "queued until the loop runs";
    settle();
    state = shell->window_state("hud_2_rng");
    EXPECT_EQ(state->x, 10);
    EXPECT_EQ(state->y, 20);
    EXPECT_EQ(state->width, 66);
    EXPECT_EQ(state->height, 50);
    EXPECT_FALSE(state->click_through);

    // A request for a label that is gone does nothing.
    shell->destroy_window("hud_2_rng");
    settle();
    EXPECT_TRUE(shell->set_position("hud_2_rng", 1, 1).ok());
    EXPECT_FALSE(shell->window_state("hud_2_rng"));
}

TEST_F(WindowHostTest, JobsFromOtherThreadsRunOnTheMainThread) {
    const auto main_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    bool ran = false;
    std::thread worker([&] {
        shell->run_on_main_thread([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.join();
    EXPECT_FALSE(ran);
    settle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, main_thread);

    bool at_once = false;
    shell->run_on_main_thread([&] { at_once = true; });
    EXPECT_TRUE(at_once);
}

}  // namespace
}  // namespace vm
