#pragma once

// One scan: from the home folder, a copy of the Settings and the settings
// file's problem, the Snapshot the front end shows and "--scan-json" prints.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/approval.h"
#include "records/settings.h"
#include "records/snapshot.h"

namespace velorin {

struct ScanInput {
  std::filesystem::path home;
  Settings settings;
  std::optional<std::string> settings_error;  // why settings.json was not used
};

// Builds the Snapshot. It returns no error: what it finds wrong becomes
// findings. A stage thread that failed unexpectedly is raised again here as
// a std::runtime_error naming the stage ("CLI probe panicked"), which the
// scan driver reports as a crashed scan.
Snapshot build_snapshot(const ScanInput& input);

// The three tools' statuses in host order, each probed on a thread of its
// own.
std::array<ToolStatus, 3> probe_hosts_only(const std::filesystem::path& home);

// The host records of a scan with the harness code off: each host with its
// tool alone.
std::vector<HostRecord> plain_host_records(const std::array<ToolStatus, 3>& tools);

// Removes the findings of the categories the checks build for their own use
// but never show (foreignBlock, unknownContent, foreignEntry, retiredTool,
// foreignHarness), and their ids from every item, project and foreign tool.
void withhold_hidden_findings(Snapshot& snapshot);

// Puts the scanError finding of a validations file that could not be used
// (`error` says why) first among the Snapshot's findings: the report is
// shown whole, every finding unreviewed, and the file is left as it is.
void add_unusable_validations_finding(Snapshot& snapshot, std::string_view error);

// Sets the reviews of the Snapshot's findings from the validations file as
// read (`validations`): from its approvals when it could be used, and
// otherwise every finding unreviewed with the scanError finding of
// add_unusable_validations_finding first.
void apply_validations_or_report(Snapshot& snapshot,
                                 const Result<Validations, std::string>& validations);

// os "linux", the host name, the home folder's display text.
Device device_info(const std::filesystem::path& home);

}  // namespace velorin
