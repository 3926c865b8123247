#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vm {

// The threads that run the asynchronous commands. They start with the pool
// and live as long as it does; each posted task runs on one of them, in the
// order posted as threads come free. Destruction runs what is still queued,
// so every posted call still gets its reply, then joins the threads.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

    std::size_t size() const { return threads_.size(); }

    // The default size: bodies may block (network, locks, typing into the
    // poker client), so there are more threads than cores would suggest.
    static std::size_t default_size();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vm
