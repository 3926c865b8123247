#include "startup/exit_signals.h"

#include "platform/input.h"
#include "screen_reader/bet_typing.h"
#include "util/shutdown.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vm {
namespace {

using namespace std::chrono_literals;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Each signal goes into two pipes: the main thread's, and the backstop's,
// whose thread waits on nothing else (see ExitOnSignal::State::backstop).
int main_write_end = -1;
int backstop_write_end = -1;

// Async-signal-safe: two writes, errno kept. A full pipe drops the byte;
// dozens of signals are waiting to be read then.
extern "C" void on_exit_signal_raw(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    for (int fd : {main_write_end, backstop_write_end}) {
        if (fd < 0) continue;
        const ssize_t written = ::write(fd, &number, 1);
        (void)written;
    }
    errno = saved;
}

struct Installed {
    std::mutex m;
    int main_read_end = -1;
    int backstop_read_end = -1;
    bool ignored[std::size(kSignals)] = {};
};

Installed& installed() {
    static Installed* i = new Installed;  // the process ends without destructors
    return *i;
}

Result<void> make_pipe(int& read_end, int& write_end) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return Result<void>::failure(std::string("Failed to make the signal pipe: ") + std::strerror(errno));
    read_end = fds[0];
    write_end = fds[1];
    return Ok{};
}

// The signals a pipe held (its bytes); each is read by one reader only.
std::vector<int> take(int fd) {
    std::vector<int> out;
    if (fd < 0) return out;
    unsigned char buffer[32];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return out;
    }
}

void default_end_now(int code) {
    (void)put_back_lent_keys_within(200ms);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

Result<int> install_exit_signals() {
    Installed& in = installed();
    std::lock_guard lock(in.m);
    if (in.main_read_end < 0) {
        if (auto r = make_pipe(in.backstop_read_end, backstop_write_end); !r) return Result<int>::failure(r.error());
        if (auto r = make_pipe(in.main_read_end, main_write_end); !r) return Result<int>::failure(r.error());
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction now{};
            if (::sigaction(kSignals[i], nullptr, &now) == 0) in.ignored[i] = now.sa_handler == SIG_IGN;
        }
    }
    struct sigaction action{};
    action.sa_handler = on_exit_signal_raw;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (in.ignored[i]) continue;
        if (::sigaction(kSignals[i], &action, nullptr) != 0)
            return Result<int>::failure(std::string("Failed to install a signal handler: ") + std::strerror(errno));
    }
    return in.main_read_end;
}

bool put_back_lent_keys_within(std::chrono::milliseconds limit) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread([done] {
            put_back_lent_keys();
            done->store(true);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    return done->load();
}

struct ExitOnSignal::State {
    int fd = -1;
    int backstop_fd = -1;
    Options o;
    std::atomic<bool> ending{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> retired{false};

    void end_now(int code) {
        if (!ended.exchange(true)) o.end_now(code);
    }

    // On the main thread.
    void take_in(const std::shared_ptr<State>& self) {
        for (int signal : take(fd)) {
            if (ending.exchange(true)) {
                end_now(128 + signal);
                continue;
            }
            begin_end(self);
        }
    }

    static void begin_end(const std::shared_ptr<State>& self) {
        platform::stop_input();
        SHUTDOWN_REQUESTED.store(true, std::memory_order_seq_cst);
        try {
            std::thread(end_after_bet, self).detach();
        } catch (const std::system_error&) {
            self->end_now(0);
        }
    }

    // Waits for the bet to let go, then ends as a close of the main window
    // does.
    static void end_after_bet(std::shared_ptr<State> self) {
        const auto until = std::chrono::steady_clock::now() + self->o.bet_wait;
        while (!self->retired.load() && self->o.bet_under_way() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        if (self->retired.load() || self->ended.load()) return;
        (void)put_back_lent_keys_within(300ms);
        self->o.exit_request(0);
    }

    // The main thread may be the one that waits (on a display another
    // program holds, say) and never read the first signal: the second ends
    // the program at once all the same, also while the shell leaves its loop
    // and writes the pages' storage out.
    static void backstop(std::shared_ptr<State> self) {
        int seen = 0;
        while (!self->retired.load()) {
            pollfd wait{self->backstop_fd, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0) continue;
            for (int signal : take(self->backstop_fd))
                if (++seen >= 2) self->end_now(128 + signal);
        }
    }
};

ExitOnSignal::ExitOnSignal(int read_end, Options options) : state_(std::make_shared<State>()) {
    state_->fd = read_end;
    {
        Installed& in = installed();
        std::lock_guard lock(in.m);
        state_->backstop_fd = in.backstop_read_end;
    }
    state_->o = std::move(options);
    if (!state_->o.bet_under_way) state_->o.bet_under_way = [] { return bet_under_way(); };
    if (!state_->o.end_now) state_->o.end_now = default_end_now;
    if (!state_->o.exit_request) state_->o.exit_request = state_->o.end_now;
    if (state_->backstop_fd >= 0) {
        try {
            backstop_ = std::thread(State::backstop, state_);
        } catch (const std::system_error&) {
            // Without it a second signal still ends the program once the
            // main thread reads it.
        }
    }
}

// What the pipes still hold belonged to this one.
ExitOnSignal::~ExitOnSignal() {
    state_->retired.store(true);
    if (backstop_.joinable()) backstop_.join();
    (void)take(state_->fd);
    (void)take(state_->backstop_fd);
}

void ExitOnSignal::on_readable() { state_->take_in(state_); }

}  // namespace vm
