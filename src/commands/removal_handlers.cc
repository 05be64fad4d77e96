// The commands of removal and clean-up: plan and carry out the removal a
// finding or item offers, plan the clean-up, clean up the harness and
// uninstall the program.

#include <unistd.h>

#include <cstdio>

#include "commands/cleanup_commands.h"
#include "commands/command_table.h"
#include "commands/removal_commands.h"

namespace velorin {
namespace {

// Reads the named switches in order; false after answering the first
// argument error.
bool read_parts(CommandCall& call, std::initializer_list<std::pair<const char*, bool*>> parts) {
  // Switches read before a failing one keep their new values, so a caller must return on false and
  // not use the half-filled parts. The failing read has already answered the call.
  for (const auto& [key, out] : parts) {
    if (!read(call, *out, call.arguments().boolean(key))) return false;
  }
  return true;
}

// The reply is an array of two, the report at index 0 and the Settings at index 1. Whoever reads
// it goes by position, so the order must stay.
std::string write_clean_reply(const std::pair<CleanupReport, Settings>& reply) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  write(w, reply.first);
  write(w, reply.second);
  w.end_array();
  return out;
}

void plan_removal(CommandContext& ctx, CommandCall& call) {
  Removal removal;
  if (!read(call, removal, call.arguments().removal("removal"))) return;
  // The removal is copied into the job, because this handler's local may be gone when the job
  // runs. The context is only referenced and has to outlive the job.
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

// Reads all six switches, and the first one that cannot be read ends the command before a job is
// queued.
void cleanup_plan(CommandContext& ctx, CommandCall& call) {
  CleanupParts p;
  if (!read_parts(call, {{"harness", &p.harness},
                         {"codexSettings", &p.codex_settings},
                         {"instructionFiles", &p.instruction_files},
                         {"trashFolder", &p.trash_folder},
                         {"registrations", &p.registrations},
                         {"appData", &p.app_data}})) {
    return;
  }
  answer_blocking(
      ctx, call, [&ctx, p] { return cleanup_plan_command(ctx, p); },
      compact<std::vector<CleanupEntry>>);
}

// Only three switches are read here. They are passed on one by one, so the other members of the
// parts never reach the clean-up.
void harness_clean(CommandContext& ctx, CommandCall& call) {
  CleanupParts p;
  if (!read_parts(call, {{"codexSettings", &p.codex_settings},
                         {"instructionFiles", &p.instruction_files},
                         {"trashFolder", &p.trash_folder}})) {
    return;
  }
  answer_blocking(
      ctx, call,
      [&ctx, p] {
        return harness_clean_command(ctx, p.codex_settings, p.instruction_files, p.trash_folder);
      },
      write_clean_reply);
}

// Takes the switches of cleanup_plan except "registrations", which keeps the default that
// CleanupParts gives it.
void uninstall_app(CommandContext& ctx, CommandCall& call) {
  CleanupParts p;
  if (!read_parts(call, {{"harness", &p.harness},
                         {"codexSettings", &p.codex_settings},
                         {"instructionFiles", &p.instruction_files},
                         {"trashFolder", &p.trash_folder},
                         {"appData", &p.app_data}})) {
    return;
  }
  answer_blocking(
      ctx, call,
      [&ctx, p]() -> Result<CleanupReport, std::string> {
        // There are three outcomes: an error becomes the reply's error, an empty optional means
        // the process ends here, and a report is sent back.
        auto outcome = uninstall_app_command(ctx, p);
        if (!outcome) return Err{outcome.error()};
        if (!*outcome) {
          // The program is gone from the disk: end at once, without the
          // window's quit handling and without a reply.
          std::fflush(nullptr);
          ::_exit(0);
        }
        // The first star opens the Result and the second the optional. Both were checked above, so
        // the report can be moved out.
        return std::move(**outcome);
      },
      compact<CleanupReport>);
}

constexpr CommandRow kRemovalRows[] = {
    {"plan_removal", CommandKind::Blocking, plan_removal},
    {"remove", CommandKind::Blocking, remove},
    {"cleanup_plan", CommandKind::Blocking, cleanup_plan},
    {"harness_clean", CommandKind::Blocking, harness_clean},
    {"uninstall_app", CommandKind::Blocking, uninstall_app},
};

}  // namespace

// The span views a constant array that lives as long as the program, so callers may keep it.
std::span<const CommandRow> removal_command_rows() {
  return kRemovalRows;
}

}  // namespace velorin
