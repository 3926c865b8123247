#include "platform/input.h"
#include "startup/exit_signals.h"
#include "util/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include <poll.h>

namespace vm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the end did, as the shell and the process would have seen it.
struct Ends {
    std::atomic<int> exit_code{-1};      // the exit request's
    std::atomic<int> at_once_code{-1};   // end_now's
    std::atomic<bool> bet{false};        // a bet under way
    Clock::time_point asked{};
    std::atomic<long> exit_after_ms{-1};

    bool wait(std::chrono::milliseconds limit) const {
        const auto until = Clock::now() + limit;
        while (exit_code.load() < 0 && at_once_code.load() < 0 && Clock::now() < until) std::this_thread::sleep_for(2ms);
        return exit_code.load() >= 0 || at_once_code.load() >= 0;
    }
};

// Each case as the program meets it: the signal raised, the main thread
// woken by the pipe. The process's flags are put back after each case.
class ExitSignals : public ::testing::Test {
protected:
    void SetUp() override {
        auto fd = install_exit_signals();
        ASSERT_TRUE(fd) << fd.error();
        fd_ = *fd;
        // Shared with the end's thread, which may outlive the case.
        auto ends = ends_ = std::make_shared<Ends>();
        on_.emplace(fd_, ExitOnSignal::Options{
                             .exit_request =
                                 [ends](int code) {
                                     ends->exit_after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               Clock::now() - ends->asked)
                                                               .count();
                                     ends->exit_code = code;
                                 },
                             .bet_wait = 1000ms,
                             .bet_under_way = [ends] { return ends->bet.load(); },
                             .end_now = [ends](int code) { ends->at_once_code = code; },
                         });
    }
    void TearDown() override {
        on_.reset();
        platform::resume_input();
        SHUTDOWN_REQUESTED.store(false);
    }
    // Raises the signal and serves the pipe as the main thread's notifier does.
    void signal(int number) {
        ends_->asked = Clock::now();
        ASSERT_EQ(::raise(number), 0);
        pollfd p{fd_, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the handler wrote nothing";
        on_->on_readable();
    }

    int fd_ = -1;
    std::optional<ExitOnSignal> on_;
    std::shared_ptr<Ends> ends_;
};

TEST_F(ExitSignals, EachSignalWithNoBetEndsAsTheMainWindowsCloseAtOnce) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        TearDown();
        SetUp();
        signal(number);
        EXPECT_TRUE(platform::input_stopped());
        EXPECT_TRUE(SHUTDOWN_REQUESTED.load());
        ASSERT_TRUE(ends_->wait(2s));
        EXPECT_EQ(ends_->exit_code.load(), 0);
        EXPECT_EQ(ends_->at_once_code.load(), -1);
        EXPECT_LT(ends_->exit_after_ms.load(), 500);
    }
}

TEST_F(ExitSignals, TheEndWaitsForTheBetToLetGoButNotLongerThanItsWait) {
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> bet_ends;  // none: never
        long at_least_ms, below_ms;
    } cases[] = {{"a bet that lets go after 150 ms", 150ms, 150, 900}, {"a bet that never does", std::nullopt, 1000, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ends_->bet = true;
        std::thread bet([&] {
            if (!c.bet_ends) return;
            std::this_thread::sleep_for(*c.bet_ends);
            ends_->bet = false;
        });
        signal(SIGTERM);
        ASSERT_TRUE(ends_->wait(2s));
        bet.join();
        EXPECT_EQ(ends_->exit_code.load(), 0);
        EXPECT_GE(ends_->exit_after_ms.load(), c.at_least_ms);
        EXPECT_LT(ends_->exit_after_ms.load(), c.below_ms);
    }
}

// The bet does not let go: a second signal ends the process at once,
// whether the main thread reads it or only the waiting end does.
TEST_F(ExitSignals, ASecondSignalDuringTheWaitEndsAtOnce) {
    for (const bool main_thread_reads : {true, false}) {
        SCOPED_TRACE(main_thread_reads ? "read by the main thread" : "read only by the thread that waits on the pipe");
        TearDown();
        SetUp();
        ends_->bet = true;
        signal(SIGTERM);
        std::this_thread::sleep_for(50ms);
        const auto second = Clock::now();
        if (main_thread_reads) {
            signal(SIGINT);
        } else {
            ASSERT_EQ(::raise(SIGINT), 0);
        }
        const auto until = Clock::now() + 1s;
        while (ends_->at_once_code.load() < 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(ends_->at_once_code.load(), 128 + SIGINT);
        EXPECT_LT(Clock::now() - second, 300ms);
        EXPECT_EQ(ends_->exit_code.load(), -1) << "the end did not wait for the bet";
    }
}

}  // namespace
}  // namespace vm
