/*
 * Joins the inspection's results with the tool probes into one record per agent, and clears
 * removal offers the guard does not allow. Items are copied into the records, so a later change to
 * the inspection's items does not reach them.
 */
#include "scan/host_records.h"

#include <algorithm>
#include <string>

namespace velorin {

std::vector<std::filesystem::path> inspected_homes(const HostInspection& inspection) {
  std::vector<std::filesystem::path> homes;
  for (const HostPresence& host : inspection.hosts) {
    for (const std::string& home : host.homes) homes.emplace_back(home);
  }
  return homes;
}

std::vector<HostRecord> host_records(const std::array<ToolStatus, 3>& tools,
                                     const HostInspection& inspection) {
  std::vector<HostRecord> records;
  // The index ties three lists together: inspection.hosts and tools must be in the order of
  // kAllHosts, or an agent gets another's homes and version.
  for (std::size_t i = 0; i < kAllHosts.size(); ++i) {
    const Host host = kAllHosts[i];
    HostRecord record;
    record.host = host;
    record.label = std::string(host_label(host));
    record.installed = inspection.hosts[i].installed;
    record.version = tools[i].version;
    record.homes = inspection.hosts[i].homes;
    // An item visible to two agents is copied into both records.
    for (const Item& item : inspection.items) {
      if (std::find(item.visible_to.begin(), item.visible_to.end(), host) !=
          item.visible_to.end()) {
        record.items.push_back(item);
      }
    }
    record.tool = tools[i];
    records.push_back(std::move(record));
  }
  return records;
}

// Items and findings hold separate copies of an offer, so both overloads have to run for it to
// disappear everywhere.
void withdraw_refused_removals(std::vector<Item>& items, const RemovalGuard& guard) {
  for (Item& item : items) {
    if (item.removal && !removal_target_allowed(guard, *item.removal)) item.removal.reset();
  }
}

void withdraw_refused_removals(std::vector<Finding>& findings, const RemovalGuard& guard) {
  for (Finding& finding : findings) {
    if (finding.removal && !removal_target_allowed(guard, *finding.removal)) {
      finding.removal.reset();
    }
  }
}

}  // namespace velorin
