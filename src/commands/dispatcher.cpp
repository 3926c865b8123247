#include "commands/dispatcher.h"

#include "core/app_state.h"
#include "commands/command_table.h"
#include "commands/worker_pool.h"

#include <exception>
#include <utility>

namespace vm {
namespace {

using Json = nlohmann::ordered_json;

// Reads the arguments and runs the body; every path ends in exactly one
// outcome, a throwing body included.
Result<Json> execute(AppHandle& app, const CommandServices& services, const CommandSpec& spec,
                     const CommandCall& call) {
    AppState* state = nullptr;
    if (spec.takes_state) {
        state = app.state();
        if (!state) {
            return Result<Json>::failure(
                invalid_args_text("state", spec.name, "the application state is not registered yet"));
        }
    }
    auto args = read_command_args(spec.name, spec.args, call.args);
    if (!args) return Result<Json>::failure(args.error());
    if (!spec.body) return Result<Json>::failure(command_not_found_text(spec.name));
    try {
        return spec.body(CommandContext{app, state, *args, call.window_label, services});
    } catch (const std::exception& e) {
        return Result<Json>::failure("Command " + std::string(spec.name) + " failed: " + e.what());
    } catch (...) {
        return Result<Json>::failure("Command " + std::string(spec.name) + " failed");
    }
}

}  // namespace

struct CommandDispatcher::Impl {
    // What a running body uses, shared with the tasks: a body the pool left
    // running at the program's end must not lose it under its feet.
    struct Context {
        AppHandle& app;
        const CommandServices services;
    };
    Impl(AppHandle& a, CommandServices s)
        : context(std::make_shared<const Context>(Context{a, std::move(s)})), app(a), services(context->services),
          pool(WorkerPool::default_size()) {}
    std::shared_ptr<const Context> context;
    AppHandle& app;
    const CommandServices& services;
    WorkerPool pool;  // last member: its threads stop before the rest goes
};

CommandDispatcher::CommandDispatcher(AppHandle& app, CommandServices services)
    : impl_(std::make_unique<Impl>(app, std::move(services))) {}

CommandDispatcher::~CommandDispatcher() = default;

bool CommandDispatcher::handles(std::string_view name) { return find_command(name) != nullptr; }

void CommandDispatcher::dispatch(CommandCall call, CommandReply reply) {
    const CommandSpec* spec = find_command(call.name);
    if (!spec) {
        reply(Result<Json>::failure(command_not_found_text(call.name)));
        return;
    }
    if (spec->synchronous) {
        reply(execute(impl_->app, impl_->services, *spec, call));
        return;
    }
    impl_->pool.post([context = impl_->context, spec, call = std::move(call), reply = std::move(reply)] {
        reply(execute(context->app, context->services, *spec, call));
    });
}

}  // namespace vm
