#pragma once

#include <filesystem>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

// Replaces the file at `path` with `bytes`: creates missing parent folders,
// writes "<name>.tmp" beside it and renames that over the target. The
// temporary file is never written through a link, and a replaced file keeps
// its permission bits. A failure leaves the target's old content in place
// and returns the error of the step that failed.
Status<OsError> write_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velorin
