/*
 * Looks up each host's label in the order given and leaves the joining words to join_list.
 */
#include "harness/agent_names.h"

#include <string_view>
#include <vector>

#include "base/i18n.h"

namespace velorin {

std::string join_agent_names(std::span<const Host> hosts) {
  std::vector<std::string_view> names;
  names.reserve(hosts.size());
  for (Host host : hosts) names.push_back(host_label(host));
  return join_list(names);
}

}  // namespace velorin
