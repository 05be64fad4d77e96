// The commands of the program's own update: the update found by the last
// check, a new check, and the installation.

#include "commands/command_table.h"

namespace velorin {
namespace {

constexpr CommandRow kRows[] = {
    {"app_update_status", CommandKind::Direct,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kAppUpdateFeature); }},
    {"check_app_update", CommandKind::Task,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kAppUpdateFeature); }},
    {"install_app_update", CommandKind::Task,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kAppUpdateFeature); }},
};

}  // namespace

std::span<const CommandRow> self_update_command_rows() {
  return kRows;
}

}  // namespace velorin
