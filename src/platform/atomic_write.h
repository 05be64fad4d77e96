#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

// Replaces the file at `path` with `bytes`: creates missing parent folders,
// writes a temporary file of a name no other writer uses ("<name>.tmp-<pid>-
// <n>") beside the target and renames it over the target, so concurrent
// writers, in this process or in others, never mix their bytes and a reader
// sees either the old or the new content. The temporary file is created
// exclusively, never through a link, and with the target's permission bits
// from the start, so a 0600 file is never readable by others, not even for a
// moment. A link at the target is replaced by a regular file. A failure
// leaves the target's old content in place and returns the error of the step
// that failed. Temporary files left by writers that died, and the fixed
// "<name>.tmp" of older versions, are cleaned away on the next write.
Status<OsError> write_atomically(const std::filesystem::path& path, std::string_view bytes);

// The same inside the folder open at `folder_fd`: the temporary file and the
// rename stay in that folder whatever happens to the path that led to it,
// and no folder is created. `name` is a single file name. With `mode` the
// file gets exactly those permission bits, set on the open temporary file
// before the rename.
Status<OsError> write_atomically_at(int folder_fd, std::string_view name, std::string_view bytes,
                                    std::optional<mode_t> mode = std::nullopt);

}  // namespace velorin
