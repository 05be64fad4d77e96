// The commands of the agents' tools: install or update a tool, and check
// every tool for a newer version.

#include "commands/command_table.h"

namespace velorin {
namespace {

using A = PendingArgument::Kind;

constexpr CommandRow kRows[] = {
    {"install_tool", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kToolsFeature, {{"host", A::Host}});
     }},
    {"update_tool", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kToolsFeature, {{"host", A::Host}});
     }},
    {"check_updates", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kToolsFeature); }},
};

}  // namespace

std::span<const CommandRow> agents_command_rows() {
  return kRows;
}

}  // namespace velorin
