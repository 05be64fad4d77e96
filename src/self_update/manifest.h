#pragma once

// The release manifest (latest.json) at the update endpoint.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "self_update/semver.h"

namespace velorin {

struct ReleaseManifest {
  std::string version;  // as written
  SemVer semver;
  std::optional<std::string> notes;     // as written; none when absent or not a text
  std::optional<std::string> pub_date;  // as written, when a text
  std::string url;                      // of the chosen platform entry
  std::string signature;
};

// The platform keys tried in order for this build: "<os>-<arch>-app", then
// "<os>-<arch>" (on this system "linux-x86_64" for an x86-64 build).
std::vector<std::string> platform_keys();

// Reads a manifest and picks the first platform key whose entry has both a
// URL and a signature (or the top-level "url" and "signature" when there is
// no "platforms"). The error (English) says what made it unreadable.
Result<ReleaseManifest> read_release_manifest(std::string_view text,
                                              const std::vector<std::string>& keys);

}  // namespace velorin
