/*
 * Moves an installation folder to the Trash, then its desktop files one by one; a failure on the
 * folder ends the work at once, while a failure on a desktop file is reported after the rest were
 * tried.
 */
#include "removal/uninstall.h"

#include <sys/stat.h>

#include "base/i18n.h"
#include "platform/file_kind.h"
#include "platform/trash.h"

namespace velorin {

Status<std::string> remove_installation(const InstallLocation& location,
                                        std::string_view identifier) {
  // Found before the folder goes: they are named from its place.
  const auto desktop_files = installation_desktop_files(location, identifier);
  if (auto moved = move_to_trash(location.folder); !moved) {
    return Err{translate("Cannot move {} to the Trash: {}", location.folder, moved.error())};
  }
  std::optional<std::string> first_failure;
  for (const auto& file : desktop_files) {
    if (!exists_not_following_links(file)) continue;
    // Only the first message is kept, so later failures do not replace it.
    if (auto moved = move_to_trash(file); !moved && !first_failure) {
      first_failure = translate("Cannot move {} to the Trash: {}", file, moved.error());
    }
  }
  if (first_failure) return Err{std::move(*first_failure)};
  return {};
}

}  // namespace velorin
