#pragma once

// What the page learns of the program's own update: the release found by a
// check, and the progress of its download.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/json.h"

namespace velorin {

// A newer release of the program.
struct AppUpdateInfo {
  std::string current_version{};       // the running program's version
  std::string version{};               // the release's semantic version
  std::optional<std::string> notes{};  // none when absent or only white space
  std::optional<std::string> date{};   // the manifest's "pub_date" as written
  bool operator==(const AppUpdateInfo&) const = default;
};

// Bytes of the update archive received so far, and its announced size.
struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total{};  // none when the size is not announced
  bool operator==(const DownloadProgress&) const = default;
};

// Every key always, in order; these records are never read back.
void write(json::Writer& w, const AppUpdateInfo& info);
void write(json::Writer& w, const DownloadProgress& progress);

}  // namespace velorin
