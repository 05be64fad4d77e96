#pragma once

// The program's version, its config folder, whether it is the Testing
// edition (any identifier but the release one) and whether it was built with
// the key its updates are checked against (without one it never updates
// itself).

#include <string>
#include <string_view>

#include "base/json/json.h"
#include "build_config.h"
#include "commands/context.h"

namespace velorin {

inline constexpr std::string_view kReleaseIdentifier = VELORIN_RELEASE_IDENTIFIER;

struct AppInfo {
  std::string version;
  std::string config_dir;
  bool testing = false;
  bool update_key = false;
  bool operator==(const AppInfo&) const = default;
};

// {"version", "configDir", "testing", "updateKey"} in this order.
void write(json::Writer& w, const AppInfo& info);
std::string serialize_app_info(const AppInfo& info);

AppInfo app_info_for(std::string_view version, std::string_view config_dir,
                     std::string_view identifier, bool update_key);
AppInfo collect_app_info(const CommandContext& ctx);

}  // namespace velorin
