#include "commands/worker_pool.h"

#include "util/report.h"
#include "util/shutdown.h"

#include <algorithm>
#include <exception>
#include <string>

namespace vm {

WorkerPool::WorkerPool(std::size_t threads, std::chrono::milliseconds shutdown_wait)
    : shared_(std::make_shared<Shared>()), shutdown_wait_(shutdown_wait) {
    const std::size_t n = std::max<std::size_t>(threads, 1);
    shared_->running_threads = n;
    threads_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([shared = shared_] { run(shared); });
}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
    // When the program is ending, nothing waits for a running command: the
    // process ends right after, and what a command saves goes in whole
    // transactions, so what it has saved stays and the rest is not half
    // there. The threads left hold only the queue's state.
    const std::chrono::milliseconds wait = shutdown_requested() ? std::chrono::milliseconds(0) : shutdown_wait_;
    const bool all_ended = shared_->ended.wait_for(lock, wait, [this] { return shared_->running_threads == 0; });
    lock.unlock();
    for (auto& t : threads_) {
        if (all_ended) {
            t.join();
        } else {
            t.detach();
        }
    }
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(std::move(task));
    }
    shared_->wake.notify_one();
}

std::size_t WorkerPool::default_size() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(8, cores);
}

void WorkerPool::run(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            if (shared->queue.empty()) {  // stopping, and nothing left to run
                --shared->running_threads;
                shared->ended.notify_all();
                return;
            }
            task = std::move(shared->queue.front());
            shared->queue.pop_front();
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
