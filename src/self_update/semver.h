#pragma once

// Semantic versions as release manifests write them ("1.2.3",
// "1.2.3-beta.1+build.5") and their order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin {

struct SemVer {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;        // dot-separated identifiers
};

// Reads a full semantic version; none for anything else (a missing part, a
// leading zero in a number, an empty identifier, a stray character).
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` sorts before, with or after `b`: major,
// minor and patch as numbers, then the pre-release (a version with one sorts
// before the same version without), then the build metadata as the last key.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace velorin
