#pragma once

// Variables given to a child, as name and value, applied in order: a later
// pair replaces an earlier one or an inherited variable of the same name.

#include <string>
#include <utility>
#include <vector>

namespace velorin {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace velorin
