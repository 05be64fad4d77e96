#include "removal/apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <variant>

#include "base/i18n.h"
#include "base/paths.h"
#include "platform/atomic_write.h"
#include "platform/trash.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// The text that says a target is no longer what the plan was made from.
std::string changed_since_plan(const fs::path& path) {
  return translate("{} changed while Velorin was preparing the removal; nothing was changed", path);
}

Status<OsError> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{OsError::last()};
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes the backup copy with the file's permission bits. Whatever stands
// at the backup's name is replaced, and a link planted there is never
// written through.
Status<OsError> write_backup(const fs::path& backup, std::string_view bytes, mode_t mode) {
  struct stat info {};
  if (::lstat(backup.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return Err{OsError::last()};
  }
  const int fd =
      ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  if (fd < 0) return Err{OsError::last()};
  if (auto s = write_all(fd, bytes); !s) {
    ::close(fd);
    return s;
  }
  if (::fchmod(fd, mode) != 0) {
    const OsError e = OsError::last();
    ::close(fd);
    return Err{e};
  }
  if (::close(fd) != 0) return Err{OsError::last()};
  return {};
}

Status<std::string> apply_trash(const RemovalGuard& guard, const Removal& removal,
                                const PlannedChange::Trash& change) {
  const auto* requested = std::get_if<Removal::Trash>(&removal.value);
  if (requested == nullptr) return Err{changed_since_plan(change.path)};
  auto entry = check_trash_target(guard, requested->path);
  if (!entry) return Err{entry.error()};
  if (*entry != change.path) return Err{changed_since_plan(change.path)};
  if (auto moved = move_to_trash(change.path); !moved) {
    return Err{translate("cannot move {} to the {}: {}", change.path, translate("Trash"),
                         moved.error())};
  }
  return {};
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
  // The file itself, not a link put in its place, holding the planned text.
  auto current = read_regular_file(change.path);
  if (!current) return Err{translate("cannot read {}: {}", change.path, current.error())};
  if (current->bytes != change.old_text) return Err{changed_since_plan(change.path)};

  const fs::path folder = change.backup.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{translate("cannot create {}: {}", folder, OsError{ec.value()})};
  if (auto copied = write_backup(change.backup, current->bytes, current->mode); !copied) {
    return Err{translate("cannot back up {} to {}: {}", change.path, change.backup,
                         copied.error())};
  }
  if (auto written = write_atomically(change.path, change.content); !written) {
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
