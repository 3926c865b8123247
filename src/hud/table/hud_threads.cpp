#include "hud/table/hud_threads.h"

#include "util/report.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace vm {
namespace {
std::atomic<int> running{0};
}

int hud_threads_running() { return running.load(); }

Result<void> start_hud_thread(const std::string& name, std::function<void()> body) {
    ++running;
    try {
        std::thread([name, body = std::move(body)] {
            // The system keeps 15 characters of a name.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            try {
                body();
            } catch (const std::exception& e) {
                report_line("Thread " + name + " ended: " + e.what());
            } catch (...) {
                report_line("Thread " + name + " ended on an unknown error");
            }
            --running;
        }).detach();
    } catch (const std::exception& e) {
        --running;
        return Result<void>::failure(std::string("Failed to start thread ") + name + ": " + e.what());
    }
    return Ok{};
}

}  // namespace vm
