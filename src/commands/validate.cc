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

// The shared steps: load the approvals, let `edit` change them against the
// last Snapshot, write them back, re-apply them, refresh the tray. The
// validations lock is held throughout, the snapshot lock from the check of
// the last Snapshot to the copy handed back.
template <class Edit>
Result<Snapshot, std::string> change_approvals(CommandContext& ctx, Edit edit) {
  AppState& state = ctx.state;
  const auto path = state.validations_path();
  std::optional<Snapshot> copy;
  {
    std::lock_guard validations_guard(state.validations_lock());
    // A change refused by the last Snapshot alone (no scan yet, an unknown
    // finding) is refused before the file's lock is taken: the lock file
    // would otherwise be all a fresh config folder holds, and that folder
    // stands for the program's data on this device.
    {
      auto last = state.snapshot().lock();
      if (!last->has_value()) return Err{translate("No scan has finished yet")};
      Validations scratch;
      if (auto refused = edit(**last, scratch)) return Err{std::move(*refused)};
    }
    // Another process (velorin-cmd beside the desktop) may change the file
    // meanwhile: the edit applies to the file as it is now, under its lock.
    auto update = RecordFileChange::begin(path);
    if (!update) return Err{translate("cannot write {}: {}", path, update.error())};
    auto approvals = validations_from_read(path, update->read(kValidationsFileLimit));
    if (!approvals) return Err{approvals.error()};
    {
      auto last = state.snapshot().lock();
      if (!last->has_value()) return Err{translate("No scan has finished yet")};
      if (auto refused = edit(**last, *approvals)) return Err{std::move(*refused)};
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
  return change_approvals(
      ctx, [&](const Snapshot& last, Validations& approvals) -> std::optional<std::string> {
        Validations edited = approvals;
        for (const auto& id : ids) {
          const Finding* found = nullptr;
          for (const auto& f : last.findings) {
            if (f.id == id) {
              found = &f;
              break;
            }
          }
          if (found == nullptr) return translate("Unknown finding: {}", id);
          if (!found->validatable) {
            return translate("'{}' must be fixed, it cannot be validated", found->title);
          }
          edited.insert_or_assign(id, Approval{found->hash, validated_at, trimmed});
        }
        approvals = std::move(edited);
        return std::nullopt;
      });
}

Result<Snapshot, std::string> unvalidate_findings(CommandContext& ctx,
                                                  const std::vector<std::string>& ids) {
  return change_approvals(
      ctx, [&](const Snapshot&, Validations& approvals) -> std::optional<std::string> {
        for (const auto& id : ids) approvals.erase(id);
        return std::nullopt;
      });
}

}  // namespace velorin
