#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vm {

// Posts jobs to the main thread's event loop from any thread. Once the loop
// has ended the queue is closed and jobs are dropped, so a worker that
// replies late never touches a torn-down shell.
class MainThreadQueue {
public:
    explicit MainThreadQueue(QObject* target) : target_(target), main_thread_(std::this_thread::get_id()) {}

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

    // False when the queue is closed.
    bool post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (!target_) return false;
        QMetaObject::invokeMethod(target_, std::move(job), Qt::QueuedConnection);
        return true;
    }

    // At once on the main thread, else posted.
    bool run(std::function<void()> job) {
        if (on_main_thread()) {
            job();
            return true;
        }
        return post(std::move(job));
    }

    void close() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* target_;
    std::thread::id main_thread_;
};

}  // namespace vm
