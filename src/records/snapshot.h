#pragma once

// The result of one scan: the machine, the harness folder and its wiring,
// the agents, the projects, the folders of other agent tools and the
// findings. Kept in memory only; sent to the front end compact and printed
// indented by the scan report.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "records/finding.h"
#include "records/host_record.h"
#include "records/project.h"

namespace velorin {

struct Device {
  std::string os{};
  std::string hostname{};  // empty when it cannot be read
  std::string home{};
  bool operator==(const Device&) const = default;
};

// The machine this program runs on, from the host name and home folder as
// the system gives them (bytes that are not UTF-8 are replaced).
Device linux_device(std::string_view hostname, std::string_view home);

// Whether the agents' wiring matches the harness folder's content.
struct SyncStatus {
  bool ok = false;
  std::vector<std::string> drift{};  // one line per difference
  std::optional<std::string> error{};
  bool operator==(const SyncStatus&) const = default;
};

// The harness folder. Its counts come dirty, ahead, behind (a project's git
// state keeps ahead first).
struct HarnessStatus {
  std::string path{};
  bool present = false;
  std::optional<std::string> branch{};
  std::optional<std::string> head{};
  std::uint32_t dirty = 0;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  SyncStatus sync{};
  bool operator==(const HarnessStatus&) const = default;
};

struct Snapshot {
  std::string scanned_at{};  // RFC 3339, UTC, whole seconds, "Z"
  std::uint64_t duration_ms = 0;
  Device device{};
  HarnessStatus velorin{};
  std::vector<HostRecord> hosts{};
  std::vector<Project> projects{};
  std::vector<ForeignTool> foreign_tools{};
  std::vector<Finding> findings{};
  bool operator==(const Snapshot&) const = default;
};

// Every key always, in order; absent values as null; lists in the order the
// scan left them.
void write(json::Writer& w, const Device& device);
void write(json::Writer& w, const SyncStatus& sync);
void write(json::Writer& w, const HarnessStatus& status);
void write(json::Writer& w, const Snapshot& snapshot);

// Append the compact form, or the indented form with the given indent unit.
// Encoding cannot fail.
void write_snapshot_compact(const Snapshot& snapshot, std::string& out);
void write_snapshot_pretty(const Snapshot& snapshot, std::string& out, std::string_view indent);

}  // namespace velorin
