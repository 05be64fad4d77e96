// The commands of the harness folder: create it and wire it, turn the
// harness code on and off, and tell whether the folder is there.

#include "commands/command_table.h"

namespace velorin {
namespace {

constexpr CommandRow kRows[] = {
    {"harness_create", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kHarnessFeature, {{"path", PendingArgument::Kind::Text}});
     }},
    {"harness_enable", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kHarnessFeature); }},
    {"harness_disable", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kHarnessFeature); }},
    {"harness_folder_ready", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) { answer_not_built(call, kHarnessFeature); }},
};

}  // namespace

std::span<const CommandRow> harness_command_rows() {
  return kRows;
}

}  // namespace velorin
