#pragma once

// The one entry of the page's requests. The dispatcher matches the command by
// its exact name, answers ten commands at once on the delivering thread and
// starts each of the other 32 as a handler task on the runtime.

#include <array>
#include <string_view>

#include "core/command_handler.h"
#include "commands/context.h"

namespace velorin {

enum class CommandRuns {
  Sync,  // answered by the dispatcher before it returns
  Task,  // an asynchronous handler task
};

struct CommandEntry {
  std::string_view name;
  CommandRuns runs;
};

// The 42 commands.
extern const std::array<CommandEntry, 42> kCommandTable;

// Returns false, and does nothing else, for a name that is none of the
// commands (compared byte for byte). A known command's request is always
// answered: before this returns for a synchronous one, later for the others.
bool dispatch_command(CommandContext& ctx, CommandRequest request);

// The handler the shell installs: `dispatch_command` over one context.
CommandHandler command_handler(CommandContext& ctx);

// The error of a command whose body arrives with a later part of the
// program.
std::string not_built_error(std::string_view what);

}  // namespace velorin
