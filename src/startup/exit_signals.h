#pragma once

// SIGTERM, SIGINT and SIGHUP end the program as a close of the main window
// does, once the bet under way has let go of the keys it holds. A signal
// may come while the bet's thread holds the lent keys' lock or the
// display, so its handler only writes the signal's number into a pipe;
// everything else runs on the threads that read it.

#include "startup/close_handling.h"
#include "util/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vm {

// Installs the handlers and gives the pipe's read end (non-blocking, closed
// on exec), to be watched for reading. The first call also makes the pipe
// and notes which of the three signals the program was started with
// ignored (nohup's SIGHUP): those stay ignored. A later call installs the
// handlers again and gives the same end.
Result<int> install_exit_signals();

class ExitOnSignal {
public:
    struct Options {
        // Asks the shell to leave its event loop with the code; any thread
        // (default: the process ends, as end_now).
        ExitRequest exit_request;
        // How long the end waits for the bet under way to let go.
        std::chrono::milliseconds bet_wait{1000};
        // Whether a bet is under way (default: bet_under_way).
        std::function<bool()> bet_under_way;
        // Ends the process at once with the code (default: the lent keys
        // put back, waited for 200 ms at most, then the process ends).
        std::function<void(int)> end_now;
    };
    ExitOnSignal(int read_end, Options options);
    // Stops reading the pipes, and empties them: for a test that makes
    // another.
    ~ExitOnSignal();
    ExitOnSignal(const ExitOnSignal&) = delete;
    ExitOnSignal& operator=(const ExitOnSignal&) = delete;

    // Takes in what the pipe holds; on the main thread when it is readable.
    // The first signal asks the bet under way to stop at its next step
    // (platform::stop_input), sets SHUTDOWN_REQUESTED and starts a thread
    // that waits for the bet to let go (bet_wait at most), puts the lent
    // keys back and asks the shell to exit with code 0. A second signal
    // ends the process at once with 128 and its number: read here, or by a
    // thread of this object's that reads nothing else, for a main thread
    // that waits on something (the display, held by another program) and
    // has not read the first.
    void on_readable();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread backstop_;  // see on_readable
};

// Puts the lent keys back on a thread of its own, waiting at most `limit`
// for it (the bet's thread may still hold their lock, or another program
// the display); true when they went back in time.
bool put_back_lent_keys_within(std::chrono::milliseconds limit);

}  // namespace vm
