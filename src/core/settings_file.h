#pragma once

// The program's two files in its config folder: settings.json (the user's
// Settings) and validations.json (the approvals of findings).

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"
#include "platform/file_read.h"
#include "records/approval.h"
#include "records/finding.h"
#include "records/settings.h"

namespace velorin {

struct LoadedSettings {
  Settings settings;
  // Why the file was not used; shown to the user until the next save.
  std::optional<std::string> error;
};

// Reads settings.json. Without a file: the defaults, setup not done. A file
// that cannot be read or is not valid: the defaults with setup done, and the
// error text; the file is left as it is. Otherwise the file's values over
// the defaults, normalised. `home` expands the legacy harness folder key.
LoadedSettings load_settings_file(const std::filesystem::path& path,
                                  const std::filesystem::path& home);

// The same for the outcome of a read of the file made elsewhere (under the
// file's lock).
LoadedSettings settings_from_read(const std::filesystem::path& path,
                                  const Result<std::string, FileReadError>& bytes,
                                  const std::filesystem::path& home);

// Roots trimmed with empty ones dropped, the harness path trimmed, the scan
// interval within 1..1440 minutes, hidden providers sorted without repeats.
Settings normalize_settings(Settings settings);

// Reads validations.json; a missing file is an empty map. The error is the
// text shown to the user.
Result<Validations, std::string> load_validations(const std::filesystem::path& path);
// The same for the outcome of a read made elsewhere (under the file's lock).
Result<Validations, std::string> validations_from_read(
    const std::filesystem::path& path, const Result<std::string, FileReadError>& bytes);

// Sets each finding's review, validatedAt and note from its approval: a
// validatable finding with an approval is validated while the fingerprints
// are equal and changed once they differ; every other finding is
// unreviewed. Approvals that match no finding are left in the map.
void apply_validations(std::vector<Finding>& findings, const Validations& validations);

// Finding id -> review state; of two findings with one id the later wins.
using ReviewIndex = std::unordered_map<std::string, ReviewState>;
ReviewIndex index_review_states(const std::vector<Finding>& findings);

}  // namespace velorin
