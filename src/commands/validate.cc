#include "commands/validate.h"

#include <mutex>

#include "base/i18n.h"
#include "base/text.h"
#include "commands/findings_notice.h"
#include "core/app_state.h"
#include "core/settings_file.h"
#include "platform/record_file.h"

namespace velorin {
namespace {

// What a command changes in the approvals: the ones it sets (over any of the
// same finding) and the findings whose approval it removes.
struct ApprovalChange {
  Validations set;
  std::vector<std::string> removed;
};

// The shared steps: `plan` turns the last Snapshot into the change (or
// refuses it), which is applied to the approvals as the file holds them now
// and written back; then the approvals are re-applied and the tray
// refreshed. The validations lock is held throughout, the snapshot lock
// while the plan reads the last Snapshot and from the write to the copy
// handed back.
template <class Plan>
Result<Snapshot, std::string> change_approvals(CommandContext& ctx, Plan plan) {
  AppState& state = ctx.state;
  const auto path = state.validations_path();
  std::optional<Snapshot> copy;
  {
    std::lock_guard validations_guard(state.validations_lock());
    // A change refused by the last Snapshot (no scan yet, an unknown
    // finding) is refused before the file's lock is taken: the lock file
    // would otherwise be all a fresh config folder holds, and that folder
    // stands for the program's data on this device.
    std::optional<Result<ApprovalChange, std::string>> planned;
    {
      auto last = state.snapshot().lock();
      if (!last->has_value()) return Err{translate("No scan has finished yet")};
      planned.emplace(plan(**last));
    }
    if (!*planned) return Err{std::move(planned->error())};
    const ApprovalChange& change = **planned;
    // Another process (velorin-cmd beside the desktop) may change the file
    // meanwhile: the change applies to the file as it is now, under its lock.
    auto update = RecordFileChange::begin(path);
    if (!update) return Err{translate("cannot write {}: {}", path, update.error())};
    auto approvals = validations_from_read(path, update->read(kValidationsFileLimit));
    if (!approvals) return Err{approvals.error()};
    for (const auto& [id, approval] : change.set) approvals->insert_or_assign(id, approval);
    for (const auto& id : change.removed) approvals->erase(id);
    {
      auto last = state.snapshot().lock();
      if (!last->has_value()) return Err{translate("No scan has finished yet")};
      if (auto written = update->write(encode_validations(*approvals)); !written) {
        return Err{translate("cannot write {}: {}", path, written.error())};
      }
      apply_validations((*last)->findings, *approvals);
      copy = clone_snapshot(**last);
    }
    const Settings settings = settings_snapshot(state);
    ctx.shell.set_tray_review_count(
        settings.velorin_code ? std::optional<std::uint64_t>(count_to_review(copy->findings))
                              : std::nullopt);
  }
  return std::move(*copy);
}

}  // namespace

Result<Snapshot, std::string> validate_findings(CommandContext& ctx,
                                                const std::vector<std::string>& ids,
                                                const std::optional<std::string>& note) {
  std::optional<std::string> trimmed;
  if (note) {
    const auto t = trim_unicode(*note);
    if (!t.empty()) trimmed = std::string(t);
  }
  const std::string validated_at = rfc3339_now();
  return change_approvals(ctx, [&](const Snapshot& last) -> Result<ApprovalChange, std::string> {
    ApprovalChange change;
    for (const auto& id : ids) {
      const Finding* found = nullptr;
      for (const auto& f : last.findings) {
        if (f.id == id) {
          found = &f;
          break;
        }
      }
      if (found == nullptr) return Err{translate("Unknown finding: {}", id)};
      if (!found->validatable) {
        return Err{translate("'{}' must be fixed, it cannot be validated", found->title)};
      }
      change.set.insert_or_assign(id, Approval{found->hash, validated_at, trimmed});
    }
    return change;
  });
}

Result<Snapshot, std::string> unvalidate_findings(CommandContext& ctx,
                                                  const std::vector<std::string>& ids) {
  return change_approvals(ctx, [&](const Snapshot&) -> Result<ApprovalChange, std::string> {
    return ApprovalChange{{}, ids};
  });
}

}  // namespace velorin
