#pragma once

// Findings for tests of the review bookkeeping: only the fields it looks at
// (id, title, whether it can be validated, and the content hash or the
// review state) are filled in.

#include <string>

#include "records/finding.h"

namespace velorin::testing {

Finding finding(std::string id, std::string title, bool validatable, std::string hash = "h");

// A finding in the given review state, with no hash.
Finding finding(std::string id, std::string title, bool validatable, ReviewState review);

}  // namespace velorin::testing
