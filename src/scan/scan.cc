#include "scan/scan.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "platform/hostname.h"
#include "base/text.h"
#include "scan/codex_homes.h"
#include "scan/findings.h"
#include "scan/host_records.h"
#include "scan/hosts.h"
#include "base/paths.h"
#include "removal/guard.h"
#include "agents/tools.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// A stage of the scan on a thread of its own. The thread is always joined
// before the scan returns, also when the scan unwinds; a failure inside it
// never escapes the thread and is raised again by `join` in the scan's own
// thread, named after the stage.
template <class T>
class StageThread {
 public:
  StageThread(std::function<T()> body, const char* failure) : failure_(failure) {
    try {
      thread_ = std::thread([this, body = std::move(body)] {
        try {
          result_ = body();
        } catch (...) {
          failed_ = true;
        }
      });
    } catch (const std::system_error&) {
      throw std::runtime_error("failed to spawn thread");
    }
  }
  StageThread(const StageThread&) = delete;
  StageThread& operator=(const StageThread&) = delete;
  ~StageThread() {
    if (thread_.joinable()) thread_.join();
  }

  T join() {
    thread_.join();
    if (failed_ || !result_) throw std::runtime_error(failure_);
    return std::move(*result_);
  }

 private:
  const char* failure_;
  std::optional<T> result_;
  bool failed_ = false;
  std::thread thread_;
};

constexpr const char* kProbeFailed = "CLI probe panicked";

bool hidden_category(FindingCategory category) {
  switch (category) {
    case FindingCategory::ForeignBlock:
    case FindingCategory::UnknownContent:
    case FindingCategory::ForeignEntry:
    case FindingCategory::RetiredTool:
    case FindingCategory::ForeignHarness:
      return true;
    default:
      return false;
  }
}

// Until the scan has its owner classifier, every entry, hook and server is
// of an unknown source.
OwnerRules scan_owner_rules() {
  return {[](std::string_view, const std::optional<LinkInfo>&) { return ItemOwner{}; },
          [](std::string_view, std::string_view) { return ItemOwner{}; }};
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::array<ToolStatus, 3> probe_hosts_only(const fs::path& home) {
  std::vector<std::unique_ptr<StageThread<ToolStatus>>> probes;
  for (Host host : kAllHosts) {
    probes.push_back(std::make_unique<StageThread<ToolStatus>>(
        [host, home] { return probe_tool_thread(host, home); }, kProbeFailed));
  }
  // Joined in host order.
  std::array<ToolStatus, 3> tools;
  for (std::size_t i = 0; i < tools.size(); ++i) tools[i] = probes[i]->join();
  return tools;
}

std::vector<HostRecord> plain_host_records(const std::array<ToolStatus, 3>& tools) {
  std::vector<HostRecord> hosts;
  for (std::size_t i = 0; i < kAllHosts.size(); ++i) {
    HostRecord record;
    record.host = kAllHosts[i];
    record.label = std::string(host_label(kAllHosts[i]));
    record.installed = tools[i].executable.has_value();
    record.version = tools[i].version;
    record.tool = tools[i];
    hosts.push_back(std::move(record));
  }
  return hosts;
}

Device device_info(const fs::path& home) {
  return linux_device(host_name(), home.native());
}

void withhold_hidden_findings(Snapshot& snapshot) {
  std::unordered_set<std::string> hidden;
  std::erase_if(snapshot.findings, [&](const Finding& finding) {
    if (!hidden_category(finding.category)) return false;
    hidden.insert(finding.id);
    return true;
  });
  if (hidden.empty()) return;
  auto prune = [&](std::vector<std::string>& ids) {
    std::erase_if(ids, [&](const std::string& id) { return hidden.contains(id); });
  };
  for (HostRecord& host : snapshot.hosts) {
    for (Item& item : host.items) prune(item.finding_ids);
  }
  for (Project& project : snapshot.projects) {
    prune(project.finding_ids);
    for (Item& item : project.items) prune(item.finding_ids);
  }
  for (ForeignTool& tool : snapshot.foreign_tools) prune(tool.finding_ids);
}

Snapshot build_snapshot(const ScanInput& input) {
  const auto start = std::chrono::steady_clock::now();
  Snapshot snapshot;
  snapshot.scanned_at = rfc3339_utc(std::chrono::system_clock::now());

  FindingList findings;
  if (input.settings_error) {
    incomplete_finding(findings, FindingScope::global(), "settings",
                       translate("Velorin settings could not be loaded"), *input.settings_error,
                       {});
  }

  std::optional<RemovalGuard> guard;
  if (!input.settings.velorin_code) {
    snapshot.hosts = plain_host_records(probe_hosts_only(input.home));
  } else {
    const fs::path harness = expand_home(input.settings.harness_path, input.home);
    std::vector<fs::path> roots;
    for (const std::string& root : input.settings.roots) roots.push_back(expand_home(root, input.home));
    const std::vector<fs::path> codex_homes = discover_codex_homes(input.home, findings);
    // The tools are probed while the hosts are inspected.
    StageThread<std::array<ToolStatus, 3>> probes(
        [home = input.home] { return probe_hosts_only(home); }, kProbeFailed);
    HostInspection inspection = inspect_hosts(input.home, codex_homes, scan_owner_rules());
    dedup_findings(findings, std::move(inspection.findings));
    guard = new_removal_guard(input.home, harness, roots, inspected_homes(inspection));
    withdraw_refused_removals(inspection.items, *guard);
    snapshot.hosts = host_records(probes.join(), inspection);
  }
  snapshot.velorin = HarnessStatus{};

  snapshot.findings = std::move(findings).take();
  if (guard) withdraw_refused_removals(snapshot.findings, *guard);
  withhold_hidden_findings(snapshot);
  snapshot.duration_ms = elapsed_ms(start);
  snapshot.device = device_info(input.home);
  return snapshot;
}

}  // namespace velorin
