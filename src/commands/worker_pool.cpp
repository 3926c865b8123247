#include "commands/worker_pool.h"

#include "util/report.h"

#include <algorithm>
#include <exception>
#include <string>

namespace vm {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(std::max<std::size_t>(threads, 1));
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

std::size_t WorkerPool::default_size() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(8, cores);
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to run
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // A task that throws must not take its thread (and the process) down.
        try {
            task();
        } catch (const std::exception& e) {
            report_line(std::string("A command task failed: ") + e.what());
        } catch (...) {
            report_line("A command task failed");
        }
    }
}

}  // namespace vm
