#pragma once

// The one entry of the page's requests. The dispatcher finds the command's
// row by its exact name, answers a direct command at once on the delivering
// thread and starts every other one as a handler task on the runtime.

#include <string>
#include <string_view>

#include "commands/command_call.h"
#include "commands/command_table.h"
#include "commands/context.h"
#include "core/command_handler.h"

namespace velorin {

// Returns false, and does nothing else, for a name that is none of the
// commands (compared byte for byte). A known command's request is always
// answered: before this returns for a direct one, later for the others.
bool dispatch_command(CommandContext& ctx, CommandRequest request);

// The handler the shell installs: `dispatch_command` over one context.
CommandHandler command_handler(CommandContext& ctx);

}  // namespace velorin
