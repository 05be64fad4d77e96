/*
 * Runs a scan from the wiring pass to the stored Snapshot and the events sent to the page. The
 * scan lock is held for the whole of run_scan, so two scans never overlap and their events do not
 * mix. Wiring and building go through the context's ScanSteps, which lets a caller replace either
 * one. A build that throws ends in fail_scan and leaves the stored Snapshot as it was.
 */
#include "commands/scan_driver.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "agents/tools.h"
#include "base/diagnostics.h"
#include "base/i18n.h"
#include "commands/events.h"
#include "commands/harness_commands.h"
#include "core/app_state.h"
#include "core/settings_file.h"
#include "platform/allocator.h"
#include "scan/scan.h"

namespace velorin {
namespace {

// Rethrows the stored exception to reach its message. One not derived from std::exception has
// none, so the text ends after the colon.
std::string crash_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return translate("the scan crashed: {}", e.what());
  } catch (...) {
    return translate("the scan crashed: {}", "");
  }
}

// The desktop notification gate for the findings topic: the user's switch
// first, and a level-0 notice is never shown.
void notify_findings(CommandContext& ctx, const FindingsNotice& notice) {
  if (!settings_snapshot(ctx.state).notify.findings) return;
  if (auto error = post_notification(ctx.shell, notice.level, notice.title, notice.body)) {
    print_line(stderr, "notification failed: " + *error);
  }
}

// The event goes out first, since the return statement moves the text away.
Result<Snapshot, std::string> fail_scan(CommandContext& ctx, std::string error) {
  emit_event(ctx.shell, Event::ScanFailed, error);
  return Err{std::move(error)};
}

}  // namespace

ScanSteps default_scan_steps() {
  ScanSteps steps;
  steps.keep_wiring = keep_wiring;
  steps.build_snapshot = [](const ScanInput& input) { return build_snapshot(input); };
  return steps;
}

Result<Snapshot, std::string> run_scan(CommandContext& ctx, bool with_notification) {
  // What the scan read and parsed is freed by the time it returns.
  const ReturnFreedMemoryAtEnd give_back;
  AppState& state = ctx.state;
  auto scan_guard = state.scan_lock().lock();
  emit_event(ctx.shell, Event::ScanStarted);

  // The step may be unset, and its failure is only logged: the scan still runs and reports what it
  // finds.
  if (ctx.scan_steps.keep_wiring) {
    auto kept = ctx.scan_steps.keep_wiring(state);
    if (!kept) print_line(stderr, "keeping the wiring failed: " + kept.error());
  }

  const std::filesystem::path home = state.home();
  const Settings settings = settings_snapshot(state);
  const std::optional<std::string> settings_problem = settings_error(state);

  std::optional<Snapshot> built;
  try {
    built.emplace(ctx.scan_steps.build_snapshot(ScanInput{home, settings, settings_problem}));
  } catch (...) {
    return fail_scan(ctx, crash_text(std::current_exception()));
  }
  Snapshot snapshot = std::move(*built);

  std::optional<Snapshot> previous;
  {
    // Held from loading the approvals until the Snapshot is stored, so other holders of this lock
    // cannot get in between. The locks nest as validations, snapshot, tool checks; code that needs
    // several must keep that order or risk a deadlock.
    std::lock_guard validations_guard(state.validations_lock());
    apply_validations_or_report(snapshot, load_validations(state.validations_path()));

    auto last = state.snapshot().lock();
    {
      auto checks = state.tool_checks().lock();
      for (auto& host : snapshot.hosts) {
        // The host's enum value is the index into the checks. An empty slot leaves that tool as
        // the scan built it.
        if (const auto& check = (*checks)[static_cast<std::size_t>(host.host)]) {
          apply_latest_version(host.tool,
                               LatestCheck{check->checked_at, check->latest_version, check->error});
        }
      }
    }
    // The old Snapshot is moved out for the comparison below, and a clone is stored because the
    // new one is still counted, sent and returned.
    previous = std::move(*last);
    *last = clone_snapshot(snapshot);
  }

  // Read again, because the user may have changed the Settings while the scan ran.
  const Settings now = settings_snapshot(state);
  if (!now.velorin_code) {
    ctx.shell.set_tray_review_count(std::nullopt);
  } else {
    ctx.shell.set_tray_review_count(count_to_review(snapshot.findings));
    if (with_notification && previous) {
      if (auto notice = findings_notice(
              tally_findings(index_review_states(previous->findings), snapshot.findings))) {
        notify_findings(ctx, *notice);
      }
    }
  }

  emit_event(ctx.shell, Event::ScanFinished, snapshot);
  return snapshot;
}

}  // namespace velorin
