#pragma once

// The host stage's part in building a Snapshot: the three host records
// from the inspection and the tool probes, and the removal offers that the
// path-safety rules withdraw.

#include <array>
#include <filesystem>
#include <vector>

#include "records/finding.h"
#include "records/host_record.h"
#include "records/item.h"
#include "removal/guard.h"
#include "scan/hosts.h"

namespace velorin {

// The homes of all three agents, as the removal guard protects them.
std::vector<std::filesystem::path> inspected_homes(const HostInspection& inspection);

// Claude Code, Codex and OMP with their homes, whether they are installed,
// their tools, and copies of every item visible to them, in item order.
std::vector<HostRecord> host_records(const std::array<ToolStatus, 3>& tools,
                                     const HostInspection& inspection);

// Drops every removal offer whose target the path-safety rules refuse; the
// item or finding itself stays.
void withdraw_refused_removals(std::vector<Item>& items, const RemovalGuard& guard);
void withdraw_refused_removals(std::vector<Finding>& findings, const RemovalGuard& guard);

}  // namespace velorin
