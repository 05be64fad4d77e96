#pragma once

// What every child start of this layer shares: the pipes it is wired to and
// the environment it is given.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/proc.h"

namespace velorin {

// A pipe whose both ends are close-on-exec, so that children started at the
// same moment on other threads never inherit it. Both ends are kept above the
// standard descriptors so that wiring them to 0, 1 and 2 in the child cannot
// clobber one another, even when this process runs with a standard stream
// closed. Fails with errno.
Status<int> make_pipe(unique_fd& read_end, unique_fd& write_end);

// This process's environment, less the variables `drop` accepts, with the
// pairs applied in order.
std::vector<std::string> child_environment(const EnvPairs& pairs,
                                           const std::function<bool(std::string_view)>& drop = {});

}  // namespace velorin
