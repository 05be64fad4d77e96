#pragma once

// The child keeper (src/main/velorin_keeper.cc): a small process that ends
// the program's kept child groups (platform/child_groups.h) when the
// program ends, however it ends, SIGKILL too, which no handler of the
// program's own sees.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace velorin {

// Starts the child keeper, `program` or the one beside this program's
// executable, and tells it of every group kept from now on and of every
// group forgotten: when this process ends, the keeper kills the groups
// still kept then and exits. Called once by each entry point, before it
// starts any child; the keeper does not outlive this process. Fails with a
// text when it cannot start one; the groups are then ended only by this
// process's own ways out.
Status<std::string> start_child_keeper();
Status<std::string> start_child_keeper(const std::filesystem::path& program);

}  // namespace velorin
