#pragma once

#include <string>

namespace velorin {

// The machine's host name as the system gives it (invalid UTF-8 replaced);
// the empty text when it cannot be read.
std::string host_name();

}  // namespace velorin
