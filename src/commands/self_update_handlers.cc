// The commands of the program's own update: the update found by the last
// check, a new check, and the installation.

#include "commands/command_table.h"
#include "self_update/app_update.h"

namespace velorin {
namespace {

// The updater as this context's build has it.
UpdaterSettings updater_of(const CommandContext& ctx) {
  UpdaterSettings settings = ctx.updater;
  settings.identifier = ctx.identifier;
  settings.version = ctx.version;
  return settings;
}

void write_update_reply(CommandCall& call, const std::optional<AppUpdateInfo>& info) {
  if (info) {
    call.ok_value(*info);
  } else {
    call.ok_null();
  }
}

constexpr CommandRow kSelfUpdateRows[] = {
    {"app_update_status", CommandKind::Direct,
     [](CommandContext& ctx, CommandCall& call) {
       write_update_reply(call, pending_update_info(*ctx.app_updates));
     }},
    // The check and the download wait on the network: both run on blocking
    // workers, never on the task workers.
    {"check_app_update", CommandKind::Task,
     [](CommandContext& ctx, CommandCall& call) {
       answer_blocking(
           ctx, call,
           [&ctx]() { return check_app_update(ctx.shell, *ctx.app_updates, updater_of(ctx)); },
           [](const std::optional<AppUpdateInfo>& info) {
             return info ? json::encode_compact(*info) : std::string("null");
           });
     }},
    {"install_app_update", CommandKind::Task,
     [](CommandContext& ctx, CommandCall& call) {
       // The installing flag is taken here, so that a second request made
       // while this one waits for a worker is refused. On success the
       // process restarts and never answers.
       auto update = begin_app_update_install(*ctx.app_updates);
       if (!update) return call.error(update.error());
       answer_blocking(
           ctx, call,
           [&ctx, update = std::move(*update)]() -> Result<bool> {
             return Err{
                 finish_app_update_install(ctx.shell, *ctx.app_updates, updater_of(ctx), update)};
           },
           [](bool) { return std::string("null"); });
     }},
};

}  // namespace

std::span<const CommandRow> self_update_command_rows() {
  return kSelfUpdateRows;
}

}  // namespace velorin
