// The commands of the agents' tools: install or update a tool, and check
// every tool for a newer version.

#include <optional>
#include <string>

#include "agents/tool_runs.h"
#include "agents/update_thread.h"
#include "commands/command_table.h"
#include "commands/scan_driver.h"

namespace velorin {
namespace {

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

// An install or update run of one tool. Before the first scan there is no
// Snapshot to patch with the tool's new status, so a scan makes one.
template <Result<ToolResult, std::string> (*Run)(Shell&, AppState&, Host, const ToolRunOptions&)>
void tool_run(CommandContext& ctx, CommandCall& call) {
  Host host{};
  if (!read(call, host, call.arguments().host("host"))) return;
  answer_blocking(
      ctx, call,
      [&ctx, host]() {
        ToolRunOptions options;
        options.scan_without_snapshot = [&ctx] { (void)run_scan(ctx, false); };
        return Run(ctx.shell, ctx.state, host, options);
      },
      compact<ToolResult>);
}

constexpr CommandRow kAgentsRows[] = {
    {"install_tool", CommandKind::Blocking, tool_run<run_tool_install>},
    {"update_tool", CommandKind::Blocking, tool_run<run_tool_update>},
    {"check_updates", CommandKind::Blocking, check_updates},
};

}  // namespace

std::span<const CommandRow> agents_command_rows() {
  return kAgentsRows;
}

}  // namespace velorin
