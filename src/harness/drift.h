#pragma once

// The sentences a scan shows for the wiring's drift texts. The drift texts
// themselves stay plain English (they make finding ids); each is matched by
// its fixed beginning and turned into a translated sentence.

#include <string>
#include <string_view>
#include <vector>

#include "harness/harness_files.h"

namespace velorin {

// "Velorin link missing: {}" (the link's path alone), "Old Velorin link
// still there: {}", "Velorin instructions are out of date in {}",
// "Velorin's Codex settings are out of date in {}", or "Velorin drift: {}"
// with the whole text for anything else.
std::string describe_drift(std::string_view drift);

std::vector<std::string> describe_drift_lines(const std::vector<std::string>& drifts);

// The drift text of every change, in order.
std::vector<std::string> drift_texts(const std::vector<WiringChange>& changes);

}  // namespace velorin
