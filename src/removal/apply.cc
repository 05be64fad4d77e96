#include "removal/apply.h"

#include <cerrno>
#include <system_error>
#include <variant>

#include "base/i18n.h"
#include "base/paths.h"
#include "platform/checked_folder.h"
#include "platform/file_read.h"
#include "platform/trash.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// The text that says a target is no longer what the plan was made from.
std::string changed_since_plan(const fs::path& path) {
  return translate("{} changed while Velorin was preparing the removal; nothing was changed", path);
}

// The folder a judged path lies in, opened and confirmed to be the folder
// that was judged; a folder swapped for a link since is "changed".
Result<CheckedFolder, std::string> open_judged_folder(const fs::path& judged,
                                                      const fs::path& shown) {
  auto folder = CheckedFolder::open(judged.parent_path());
  if (folder) return std::move(*folder);
  if (folder.error().changed || folder.error().os.code == ENOENT) {
    return Err{changed_since_plan(shown)};
  }
  return Err{translate("cannot read {}: {}", shown, folder.error().os)};
}

Status<std::string> apply_trash(const RemovalGuard& guard, const Removal& removal,
                                const PlannedChange::Trash& change) {
  const auto* requested = std::get_if<Removal::Trash>(&removal.value);
  if (requested == nullptr) return Err{changed_since_plan(change.path)};
  auto entry = check_trash_target(guard, requested->path);
  if (!entry) return Err{entry.error()};
  if (*entry != change.path) return Err{changed_since_plan(change.path)};
  auto folder = open_judged_folder(change.path, change.path);
  if (!folder) return Err{folder.error()};
  if (auto moved = move_entry_to_trash(*folder, change.path.filename().native()); !moved) {
    if (moved.error().moved) return Err{moved_anyway_text(change.path, moved.error())};
    if (moved.error().changed) return Err{changed_since_plan(change.path)};
    return Err{translate("cannot move {} to the {}: {}", change.path, translate("Trash"),
                         moved.error().text)};
  }
  return {};
}

// Opens the backup's folder, making it when missing; the backups live in
// the program's own folder, which is resolved before it is pinned.
Result<CheckedFolder, std::string> open_backup_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{translate("cannot create {}: {}", folder, OsError{ec.value()})};
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return Err{translate("cannot create {}: {}", folder, OsError{ec.value()})};
  auto opened = CheckedFolder::open(real);
  if (!opened) {
    const int code = opened.error().changed ? ELOOP : opened.error().os.code;
    return Err{translate("cannot create {}: {}", folder, OsError{code})};
  }
  return std::move(*opened);
}

Status<std::string> apply_edit(const RemovalGuard& guard, const Removal& removal,
                               const PlannedChange::Edit& change) {
  const std::string* requested = nullptr;
  if (const auto* h = std::get_if<Removal::Hooks>(&removal.value)) requested = &h->file;
  if (const auto* b = std::get_if<Removal::Block>(&removal.value)) requested = &b->file;
  if (requested == nullptr) return Err{changed_since_plan(change.path)};
  auto file = check_edit_target(guard, *requested);
  if (!file) return Err{file.error()};
  if (*file != change.path) return Err{changed_since_plan(change.path)};
  auto folder = open_judged_folder(change.path, change.path);
  if (!folder) return Err{folder.error()};
  const std::string name = change.path.filename().native();
  // The file itself, not a link put in its place, holding the planned text.
  auto current = folder->read_file(name, kAgentFileLimit);
  if (!current) {
    if (current.error().os_code == ELOOP) return Err{changed_since_plan(change.path)};
    return Err{translate("cannot read {}: {}", change.path, current.error().message())};
  }
  if (current->bytes != change.old_text) return Err{changed_since_plan(change.path)};

  auto backups = open_backup_folder(change.backup.parent_path());
  if (!backups) return Err{backups.error()};
  // Whatever stands at the backup's name is replaced, and a link planted
  // there is never written through.
  if (auto copied =
          backups->write_new_file(change.backup.filename().native(), current->bytes, current->mode);
      !copied) {
    return Err{
        translate("cannot back up {} to {}: {}", change.path, change.backup, copied.error())};
  }
  if (auto written = folder->write_file(name, change.content); !written) {
    return Err{translate("cannot write {}: {}", change.path, written.error())};
  }
  return {};
}

}  // namespace

Status<std::string> apply_change(const RemovalGuard& guard, PlannedRemoval planned) {
  const Removal& removal = planned.shown.removal;
  if (const auto* trash = std::get_if<PlannedChange::Trash>(&planned.change.value)) {
    return apply_trash(guard, removal, *trash);
  }
  return apply_edit(guard, removal, std::get<PlannedChange::Edit>(planned.change.value));
}

}  // namespace velorin
