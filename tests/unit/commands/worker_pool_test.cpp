#include "commands/worker_pool.h"
#include "util/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

namespace vm {
namespace {

TEST(WorkerPool, TasksRunAtTheSameTime) {
    // Each task waits for all the others: this ends only if they all run at
    // once, each on a thread of its own.
    constexpr int kTasks = 4;
    WorkerPool pool(kTasks);
    std::latch all_running(kTasks);
    std::atomic<int> done{0};
    std::promise<void> finished;
    for (int i = 0; i < kTasks; ++i) {
        pool.post([&] {
            all_running.arrive_and_wait();
            if (done.fetch_add(1) + 1 == kTasks) finished.set_value();
        });
    }
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(WorkerPool, DestructionRunsWhatIsQueuedAndSurvivesThrowingTasks) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(1);
        pool.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        pool.post([] { throw std::runtime_error("boom"); });
        for (int i = 0; i < 10; ++i) pool.post([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 10);
}

TEST(WorkerPool, ABusyTaskDoesNotHoldUpDestructionForever) {
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    {
        WorkerPool pool(2, std::chrono::milliseconds(100));
        pool.post([released, finished] {
            released.wait();
            finished->set_value();
        });
    }  // returns after about 100 ms with the task still waiting
    release->set_value();
    EXPECT_EQ(finished->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the left thread end
}

// Closing the program must not wait for a long import: once the shutdown is
// requested the pool leaves a running task to the process's end, however
// long it would otherwise wait.
TEST(WorkerPool, AtTheProgramsEndDestructionDoesNotWaitForARunningTask) {
    auto release = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    {
        WorkerPool pool(2, std::chrono::hours(1));
        pool.post([released, started, finished] {
            started->set_value();
            released.wait();
            finished->set_value();
        });
        started->get_future().wait();
        SHUTDOWN_REQUESTED.store(true);
    }  // with the hour's wait this would not return before the release
    SHUTDOWN_REQUESTED.store(false);
    release->set_value();
    EXPECT_EQ(finished->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the left threads end
}

TEST(WorkerPool, DefaultSizeLeavesRoomForBlockingBodies) { EXPECT_GE(WorkerPool::default_size(), 8u); }

}  // namespace
}  // namespace vm
