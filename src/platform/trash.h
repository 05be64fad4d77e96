#pragma once

// Moving an entry to the desktop's Trash (the freedesktop Trash, through
// GIO). A link is moved as the link, a folder with everything in it. There
// is no fallback: when the Trash cannot take the entry, nothing is deleted.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

class CheckedFolder;

// Moves the entry at `path` to the Trash; the error is the Trash service's
// own text.
Status<std::string> move_to_trash(const std::filesystem::path& path);

// Why an entry of a checked folder did not go to the Trash.
struct TrashError {
  // The folder or the entry is no longer what was checked; nothing moved.
  bool changed = false;
  std::string text;  // the Trash service's text when not `changed`
};

// Moves the entry `name` of the checked folder to the Trash. On the file
// system of the home folder GIO is handed a path through the folder's open
// descriptor, so the move cannot leave that folder whatever happens to the
// path meanwhile, and the Trash record is then given the entry's real path
// (GIO would record the descriptor's). Elsewhere GIO is handed the real
// path after the folder and the entry were confirmed unchanged.
Status<TrashError> move_entry_to_trash(const CheckedFolder& folder, std::string_view name);

}  // namespace velorin
