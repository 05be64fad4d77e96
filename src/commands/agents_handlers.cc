// The commands of the agents' tools: install or update a tool, and check
// every tool for a newer version.

#include <optional>
#include <string>

#include "agents/update_thread.h"
#include "commands/command_table.h"
#include "commands/scan_driver.h"

namespace velorin {
namespace {

using A = PendingArgument::Kind;

// Checks every tool without posting notices. Before the first scan there
// is no Snapshot to patch, so a full scan makes one; it already carries the
// checks just stored.
void check_updates(CommandContext& ctx, CommandCall& call) {
  answer_blocking(
      ctx, call,
      [&ctx]() -> Result<Snapshot, std::string> {
        if (auto patched = check_tool_updates(ctx.shell, ctx.state, false)) {
          return std::move(*patched);
        }
        return run_scan(ctx, false);
      },
      compact<Snapshot>);
}

constexpr CommandRow kRows[] = {
    {"install_tool", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kToolsFeature, {{"host", A::Host}});
     }},
    {"update_tool", CommandKind::Blocking,
     [](CommandContext&, CommandCall& call) {
       answer_not_built(call, kToolsFeature, {{"host", A::Host}});
     }},
    {"check_updates", CommandKind::Blocking, check_updates},
};

}  // namespace

std::span<const CommandRow> agents_command_rows() {
  return kRows;
}

}  // namespace velorin
