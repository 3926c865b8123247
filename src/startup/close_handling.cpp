#include "startup/close_handling.h"

#include "screen_reader/bet_typing.h"
#include "util/shutdown.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

namespace vm {

void on_window_event(std::string_view window_label, WindowEvent& event, const ExitRequest& exit_request) {
    if (event.kind != WindowEventKind::close_requested || window_label != "main") return;
    event.prevent_close = true;
    SHUTDOWN_REQUESTED.store(true, std::memory_order_seq_cst);
    try {
        std::thread(delayed_exit_thread, exit_request).detach();
    } catch (const std::system_error&) {
        end_process(0);
    }
}

void delayed_exit_thread(ExitRequest exit_request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (exit_request) {
        exit_request(0);
    } else {
        end_process(0);
    }
}

void end_process(int code) {
    // No destructor runs: the keys lent to bets go back here.
    put_back_lent_keys();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace vm
