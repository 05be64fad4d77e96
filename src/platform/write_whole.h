#pragma once

// Writes a whole buffer to a descriptor: write(2) may take only part of it,
// and a signal may interrupt it before anything is written.

#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

Status<OsError> write_whole(int fd, std::string_view bytes);

}  // namespace velorin
