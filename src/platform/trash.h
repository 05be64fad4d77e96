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

// Why moving an entry of a checked folder to the Trash did not go as asked.
//   changed, not moved: the folder or the entry is no longer what was
//     checked; nothing moved.
//   neither: the Trash did not take the entry; nothing moved.
//   moved, not changed: the entry is in the Trash, but its Trash record
//     could not be given the entry's real path; the record was removed
//     rather than left naming a descriptor path, so the Trash cannot put
//     the entry back by itself.
//   changed and moved: the path led elsewhere when the move ran; what stood
//     there went to the Trash and the checked entry stayed.
struct TrashError {
  bool changed = false;
  bool moved = false;
  std::string text;  // why, when not `changed`
};

// Moves the entry `name` of the checked folder to the Trash. On the file
// system of the home folder GIO is handed a path through the folder's open
// descriptor, so the move cannot leave that folder whatever happens to the
// path meanwhile, and the Trash record is then given the entry's real path
// (GIO would record the descriptor's). Elsewhere GIO is handed the real
// path after the folder and the entry were confirmed unchanged.
Status<TrashError> move_entry_to_trash(const CheckedFolder& folder, std::string_view name);

// What happened when something went to the Trash though the move did not go
// as asked (`error.moved`), naming the entry as `shown`.
std::string moved_anyway_text(const std::filesystem::path& shown, const TrashError& error);

}  // namespace velorin
