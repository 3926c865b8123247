#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vm {

// The threads that run the asynchronous commands. They start with the pool
// and live as long as it does; each posted task runs on one of them, in the
// order posted as threads come free.
//
// Destruction lets the threads finish what is queued, so every posted call
// still gets its reply, but waits for them only up to `shutdown_wait`: a body
// that is still busy then (a long import, a slow network) must not keep the
// program from ending, so those threads are left to the process's end. They
// share the queue's state, never the pool object. Once the program's
// shutdown has been requested, destruction does not wait at all.
class WorkerPool {
public:
    static constexpr std::chrono::milliseconds kDefaultShutdownWait{3000};

    explicit WorkerPool(std::size_t threads, std::chrono::milliseconds shutdown_wait = kDefaultShutdownWait);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

    std::size_t size() const { return threads_.size(); }

    // The default size: bodies may block (network, locks, typing into the
    // poker client), so there are more threads than cores would suggest.
    static std::size_t default_size();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;   // a task or the stop request
        std::condition_variable ended;  // a thread left its loop
        std::deque<std::function<void()>> queue;
        bool stopping = false;
        std::size_t running_threads = 0;
    };
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds shutdown_wait_;
    std::vector<std::thread> threads_;
};

}  // namespace vm
