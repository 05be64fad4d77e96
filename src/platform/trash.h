#pragma once

// Moving an entry to the desktop's Trash (the freedesktop Trash, through
// GIO). A link is moved as the link, a folder with everything in it. There
// is no fallback: when the Trash cannot take the entry, nothing is deleted.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace velorin {

// Moves the entry at `path` to the Trash; the error is the Trash service's
// own text.
Status<std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace velorin
