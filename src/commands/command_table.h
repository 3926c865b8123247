#pragma once

#include "core/app_handle.h"
#include "commands/command_args.h"
#include "commands/command_services.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

struct AppState;

// What a body gets: the application handle, the state (never null for a
// command that declares it), its checked arguments, the calling window and
// the dispatcher's services.
struct CommandContext {
    AppHandle& app;
    AppState* state;
    const CommandArgs& args;
    const std::string& window_label;
    const CommandServices& services;
};

using CommandBody = std::function<Result<nlohmann::ordered_json>(const CommandContext&)>;

struct CommandSpec {
    std::string_view name;
    bool synchronous;   // runs on the calling (main) thread
    bool takes_state;   // the application state is supplied from the context
    std::vector<ArgSpec> args;  // the page's keys, in the order they are read
    CommandBody body;
};

// The 29 commands, in a fixed order.
std::span<const CommandSpec> command_table();
// The command of exactly that name (byte for byte), or nullptr.
const CommandSpec* find_command(std::string_view name);

// The texts of the dispatcher's own replies.
std::string command_not_found_text(std::string_view name);

}  // namespace vm
