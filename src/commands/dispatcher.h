#pragma once

#include "core/app_handle.h"
#include "commands/command_services.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vm {

struct CommandCall {
    std::string name;
    nlohmann::ordered_json args;  // the page's argument object
    std::string window_label;     // the calling page's window
};

// The reply: a JSON value, or the error text that rejects the page's call.
// Commands that run on the worker pool reply from a worker thread.
using CommandReply = std::function<void(Result<nlohmann::ordered_json>)>;

class CommandDispatcher {
public:
    explicit CommandDispatcher(AppHandle& app, CommandServices services = {});
    ~CommandDispatcher();
    CommandDispatcher(const CommandDispatcher&) = delete;
    CommandDispatcher& operator=(const CommandDispatcher&) = delete;

    // Called on the main thread. The synchronous commands reply before this
    // returns; the others are queued on the worker pool.
    // A name that is none of the commands is answered at once with
    // "Command {} not found".
    void dispatch(CommandCall call, CommandReply reply);

    // Whether the name is one of the commands (exactly, letter case counting).
    static bool handles(std::string_view name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vm
