// The commands of the harness folder: create it and wire it, turn the
// harness code on and off, and tell whether the folder is there.

#include <string>

#include "commands/command_table.h"
#include "commands/harness_commands.h"
#include "core/app_state.h"

namespace velorin {
namespace {

void harness_create(CommandContext& ctx, CommandCall& call) {
  std::string path;
  if (!read(call, path, call.arguments().path("path"))) return;
  answer_blocking(
      ctx, call, [&ctx, path] { return create_and_wire_harness(ctx.state, path); },
      compact<Settings>);
}

void harness_enable(CommandContext& ctx, CommandCall& call) {
  answer_blocking(
      ctx, call, [&ctx] { return enable_harness(ctx.state); }, compact<Settings>);
}

void harness_disable(CommandContext& ctx, CommandCall& call) {
  answer_blocking(
      ctx, call, [&ctx] { return disable_harness(ctx.state); }, compact<Settings>);
}

void harness_folder_ready(CommandContext& ctx, CommandCall& call) {
  answer_blocking(
      ctx, call, [&ctx] { return Result<bool, std::string>(harness_folder_exists(ctx.state)); },
      compact<bool>);
}

constexpr CommandRow kHarnessRows[] = {
    {"harness_create", CommandKind::Blocking, harness_create},
    {"harness_enable", CommandKind::Blocking, harness_enable},
    {"harness_disable", CommandKind::Blocking, harness_disable},
    {"harness_folder_ready", CommandKind::Blocking, harness_folder_ready},
};

}  // namespace

std::span<const CommandRow> harness_command_rows() {
  return kHarnessRows;
}

}  // namespace velorin
