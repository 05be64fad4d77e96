/*
 * Turns a request into a CommandCall and runs its row's handler, at once or as a runtime task. The
 * arguments are parsed inside that run, so a parse error is answered on the same thread as the
 * handler's work.
 */
#include "commands/dispatcher.h"

#include <memory>
#include <utility>

namespace velorin {

bool dispatch_command(CommandContext& ctx, CommandRequest request) {
  const CommandRow* row = find_command(request.name);
  if (row == nullptr) return false;
  // Shared, so that the call outlives this function when its run is spawned.
  auto call = std::make_shared<CommandCall>(CommandCall{std::move(request.name), json::Value(),
                                                        std::move(request.responder),
                                                        std::move(request.open_channel)});
  auto run = [&ctx, handler = row->handler, call, args = std::move(request.args_json)] {
    // Empty argument text counts as an object without members, so commands without arguments need
    // send nothing.
    auto parsed = json::parse(args.empty() ? std::string_view("{}") : std::string_view(args));
    if (!parsed || !parsed->is_object()) {
      // Not an object: no argument can be read from it.
      const std::string why = parsed
                                  ? "invalid type: " + json::describe(*parsed) + ", expected a map"
                                  : parsed.error().to_string();
      return call->error("invalid args for command `" + call->name + "`: " + why);
    }
    // Must precede the handler, which reads its arguments from the call.
    call->args = std::move(*parsed);
    handler(ctx, *call);
  };
  if (row->kind == CommandKind::Direct) {
    run();
  } else {
    // The arguments are read inside the task; nobody waits for it.
    ctx.runtime.spawn(std::move(run));
  }
  return true;
}

CommandHandler command_handler(CommandContext& ctx) {
  return [&ctx](CommandRequest request) { return dispatch_command(ctx, std::move(request)); };
}

}  // namespace velorin
