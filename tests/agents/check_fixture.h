#pragma once

// Tool checks made up for the tests of what is done with them.

#include <optional>
#include <string>

#include "agents/tool_checks.h"
#include "records/host.h"

namespace velorin::testing {

// A check of an installed tool with the given versions, finished as a real
// check finishes it.
inline ToolCheck made_check(Host host, std::optional<std::string> version,
                            std::optional<std::string> latest,
                            InstallMethod method = InstallMethod::Npm,
                            std::optional<std::string> error = std::nullopt) {
  ToolDetection detection;
  detection.executable = "/opt/tools/" + std::string(tool_command(host));
  detection.version = std::move(version);
  detection.install_method = method;
  LatestCheck latest_check{"2026-03-01T10:00:00Z", std::move(latest), std::move(error)};
  ToolStatus status = finish_tool_status(host, detection, latest_check);
  return ToolCheck{host, std::move(status), std::move(latest_check)};
}

}  // namespace velorin::testing
