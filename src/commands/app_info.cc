#include "commands/app_info.h"

#include "base/paths.h"
#include "core/app_state.h"

namespace velorin {

void write(json::Writer& w, const AppInfo& info) {
  w.begin_object();
  w.field("version", info.version);
  w.field("configDir", info.config_dir);
  w.field("testing", info.testing);
  w.field("updateKey", info.update_key);
  w.end_object();
}

std::string serialize_app_info(const AppInfo& info) {
  return json::encode_compact(info);
}

AppInfo app_info_for(std::string_view version, std::string_view config_dir,
                     std::string_view identifier, bool update_key) {
  return AppInfo{std::string(version), std::string(config_dir), identifier != kReleaseIdentifier,
                 update_key};
}

AppInfo collect_app_info(const CommandContext& ctx) {
  // A folder name holding bytes that are not UTF-8 is shown with U+FFFD, as
  // every path in a Snapshot is: the page can only take valid text.
  return app_info_for(ctx.version, path_text(ctx.state.config_folder()), ctx.identifier,
                      !ctx.updater.channel.public_key.empty());
}

}  // namespace velorin
