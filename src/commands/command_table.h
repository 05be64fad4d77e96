#pragma once

// The command table: one row per command of the page, holding its name,
// where it runs and its handler. Each subsystem's handler file contributes
// its own rows; the table is their concatenation.

#include <span>
#include <string_view>
#include <vector>

#include "commands/command_call.h"

namespace velorin {

enum class CommandKind {
  Direct,    // answered on the delivering thread before the dispatcher returns
  Task,      // a handler task on the runtime that does its work itself
  Blocking,  // a handler task that hands its body to a blocking worker
};

struct CommandRow {
  std::string_view name;
  CommandKind kind;
  CommandHandlerFn handler;
};

// The rows of each handler file.
std::span<const CommandRow> core_command_rows();         // core_handlers.cc
std::span<const CommandRow> harness_command_rows();      // harness_handlers.cc
std::span<const CommandRow> removal_command_rows();      // removal_handlers.cc
std::span<const CommandRow> sessions_command_rows();     // sessions_handlers.cc
std::span<const CommandRow> quota_command_rows();        // quota_handlers.cc
std::span<const CommandRow> agents_command_rows();       // agents_handlers.cc
std::span<const CommandRow> self_update_command_rows();  // self_update_handlers.cc

// Every command, in the order of the files above.
std::span<const CommandRow> command_table();

// The row named exactly `name` (byte for byte), or null.
const CommandRow* find_command(std::string_view name);

// The commands' names in alphabetical order.
std::vector<std::string_view> command_names();

}  // namespace velorin
