// The commands of removal and clean-up: plan and carry out the removal a
// finding or item offers, plan the clean-up, clean up the harness and
// uninstall the program.

#include "commands/command_table.h"
#include "commands/removal_commands.h"

namespace velorin {
namespace {

using A = PendingArgument::Kind;

void plan_removal(CommandContext& ctx, CommandCall& call) {
  Removal removal;
  if (!read(call, removal, call.arguments().removal("removal"))) return;
  answer_blocking(
      ctx, call, [&ctx, removal] { return plan_removal_for_command(ctx, removal); },
      compact<RemovalPlan>);
}

void remove(CommandContext& ctx, CommandCall& call) {
  Removal removal;
  if (!read(call, removal, call.arguments().removal("removal"))) return;
  answer_blocking(
      ctx, call, [&ctx, removal] { return apply_removal(ctx, removal); }, compact<Snapshot>);
}

constexpr CommandRow kRows[] = {
    {"plan_removal", CommandKind::Blocking, plan_removal},
    {"remove", CommandKind::Blocking, remove},
    {"cleanup_plan", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kCleanupFeature,
                        {{"harness", A::Boolean},
                         {"codexSettings", A::Boolean},
                         {"instructionFiles", A::Boolean},
                         {"trashFolder", A::Boolean},
                         {"registrations", A::Boolean},
                         {"appData", A::Boolean}});
     }},
    {"harness_clean", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(
           call, kCleanupFeature,
           {{"codexSettings", A::Boolean}, {"instructionFiles", A::Boolean}, {"trashFolder", A::Boolean}});
     }},
    {"uninstall_app", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kCleanupFeature,
                        {{"harness", A::Boolean},
                         {"codexSettings", A::Boolean},
                         {"instructionFiles", A::Boolean},
                         {"trashFolder", A::Boolean},
                         {"appData", A::Boolean}});
     }},
};

}  // namespace

std::span<const CommandRow> removal_command_rows() {
  return kRows;
}

}  // namespace velorin
