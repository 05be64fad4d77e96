#pragma once

// How the harness folder stands, for the Snapshot's `velorin` record, with
// the findings of a missing folder, an unreadable git state, format
// problems and drift (what the agents load against what the folder says,
// found by the wiring pass in report-only mode). Nothing here writes.

#include <filesystem>
#include <optional>
#include <span>

#include "records/snapshot.h"
#include "scan/findings.h"

namespace velorin {

// `harness` is the configured folder with "~" expanded; `git` the git
// executable the scan found, if any. Findings go into `findings`; it never
// fails. The sync is in step when the pass finds no drift and no Codex
// value of the folder is left out of the Codex homes (Codex refuses it);
// each such value counts as one thing not in line.
HarnessStatus harness_status_findings(const std::filesystem::path& harness,
                                      const std::filesystem::path& home,
                                      std::span<const std::filesystem::path> codex_homes,
                                      const std::optional<std::filesystem::path>& git,
                                      FindingList& findings);

}  // namespace velorin
