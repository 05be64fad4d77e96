/*
 * Checks a requested removal against the stored Snapshot, then either shows the resulting plan or
 * carries it out. Both commands pass through removal_check, so a plan shown earlier is never
 * reused: apply_removal plans again from the Snapshot and Settings of that moment. The guard
 * travels with the plan, because apply_change takes both.
 */
#include "commands/removal_commands.h"

#include <filesystem>
#include <vector>

#include "base/i18n.h"
#include "base/paths.h"
#include "commands/scan_driver.h"
#include "core/app_state.h"
#include "removal/apply.h"
#include "removal/offers.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// Compares the whole Removal value, so a request that differs from the offer in one field does not
// match. Findings that carry no removal are skipped.
bool offered_by_findings(const Snapshot& snapshot, const Removal& removal) {
  for (const auto& finding : snapshot.findings) {
    if (finding.removal && *finding.removal == removal) return true;
  }
  return false;
}

}  // namespace

Result<CheckedRemoval, std::string> removal_check(const AppState& state, const Removal& removal) {
  const auto snapshot = current_snapshot(state);
  if (!snapshot) return Err{translate("No scan has finished yet")};
  // The request comes from the caller, so it counts only when the Snapshot holds an equal offer.
  // The items are searched only if no finding matched.
  if (!offered_by_findings(*snapshot, removal) && !removal_offered_by_items(*snapshot, removal)) {
    return Err{translate("Velorin does not offer this removal (any more); scan again")};
  }

  const Settings settings = settings_snapshot(state);
  std::vector<fs::path> roots;
  roots.reserve(settings.roots.size());
  for (const auto& root : settings.roots) roots.push_back(expand_home(root, state.home()));
  std::vector<fs::path> agent_homes;
  for (const auto& host : snapshot->hosts) {
    for (const auto& home : host.homes) agent_homes.emplace_back(home);
  }
  // The guard has to be filled first, since build_removal_plan works under it.
  CheckedRemoval checked;
  checked.guard = new_removal_guard(state.home(), expand_home(settings.harness_path, state.home()),
                                    roots, agent_homes);
  auto planned = build_removal_plan(removal, checked.guard, state.config_folder() / "backups");
  if (!planned) return Err{planned.error()};
  checked.planned = std::move(*planned);
  return checked;
}

Result<RemovalPlan, std::string> plan_removal_for_command(CommandContext& ctx,
                                                          const Removal& removal) {
  auto checked = removal_check(ctx.state, removal);
  if (!checked) return Err{checked.error()};
  return std::move(checked->planned.shown);
}

Result<Snapshot, std::string> apply_removal(CommandContext& ctx, const Removal& removal) {
  auto checked = removal_check(ctx.state, removal);
  if (!checked) return Err{checked.error()};
  if (auto applied = apply_change(checked->guard, std::move(checked->planned)); !applied) {
    return Err{applied.error()};
  }
  return run_scan(ctx, false);
}

}  // namespace velorin
