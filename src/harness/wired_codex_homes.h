#pragma once

// The Codex homes the wiring has reached, kept in the wiring record
// (wiring_record.h, member "codexHomes") so that a clean-up reaches each of
// them whatever its own environment: a home named by CODEX_HOME in the
// shell that wired it is not named in the shell of the launcher's
// Uninstall.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace velorin {

// Adds the homes the record does not list yet; written only then.
Status<std::string> note_wired_codex_homes(const std::filesystem::path& record,
                                           std::span<const std::filesystem::path> homes);

// The homes a clean-up works on: `found` (the homes of its own
// environment), then each recorded home not among them. A recorded home
// that is gone holds nothing of the wiring any more and is left out; one
// that is there but cannot be opened as a folder is named in `unreachable`
// ("Cannot reach the Codex home {} that Velorin wired: {}"), for the
// clean-up to report as a failed step.
struct CodexHomesToClean {
  std::vector<std::filesystem::path> homes;
  std::vector<std::string> unreachable;
};
Result<CodexHomesToClean, std::string> codex_homes_to_clean(
    const std::filesystem::path& record, std::span<const std::filesystem::path> found);

}  // namespace velorin
