/*
 * Picks out the tool updates not yet announced, records them in a JSON file and posts a notice for
 * each. notify_tool_updates works in a fixed order: lock, read, select, write, post. Since writing
 * comes before posting, a version is normally on record by the time its notice goes out.
 */
#include "agents/update_notices.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "base/decode_within.h"
#include "base/diagnostics.h"
#include "base/i18n.h"
#include "base/json/json.h"
#include "base/parse_limit.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/file_read.h"
#include "platform/record_file.h"

namespace velorin {
namespace {

using NoticeMap = std::map<std::string, std::string>;

// The announced versions, or none after a problem has been printed.
std::optional<NoticeMap> read_notices(const std::filesystem::path& path,
                                      const Result<std::string, FileReadError>& bytes) {
  if (!bytes) {
    // A missing file means nothing was announced yet, so every available update counts as new.
    // Other failures return none, which makes the caller stop before it could overwrite the file.
    if (bytes.error().not_found()) return NoticeMap{};
    print_line(stderr, translate("cannot read {}: {}", path_text(path), bytes.error().message()));
    return std::nullopt;
  }
  auto map = decode_within<NoticeMap>(*bytes, own_file_memory_limit(bytes->size()));
  if (!map) {
    print_line(stderr, translate("{} is not valid: {}", path_text(path), map.error().to_string()));
    return std::nullopt;
  }
  return std::move(*map);
}

void post(Shell& shell, AppState& state, const UpdateNotice& notice) {
  // The switch is read anew for each notice. A notice held back here still appears in the list
  // that notify_tool_updates returns.
  if (!settings_snapshot(state).notify.updates) return;
  if (auto error = post_notification(shell, notice.level, notice.title, notice.body)) {
    print_line(stderr, "notification failed: " + *error);
  }
}

}  // namespace

std::filesystem::path update_notices_path(const AppState& state) {
  return state.config_folder() / "update-notices.json";
}

UpdateNotice update_notice(const ToolCheck& check) {
  UpdateNotice notice;
  notice.id = "update-" + std::string(json::enum_name(check.host));
  notice.title = translate("{} {} available", host_label(check.host),
                           check.status.latest.value_or(std::string()));
  notice.body = translate("You have {}", check.status.version.value_or(std::string()));
  if (check.status.can_update)
    notice.action = UpdateNotice::Action{translate("Update"), check.host};
  return notice;
}

std::vector<UpdateNotice> notify_tool_updates(Shell& shell, AppState& state,
                                              std::span<const ToolCheck> checks, bool notify) {
  std::lock_guard notices_guard(state.update_notices_lock());
  const std::filesystem::path path = update_notices_path(state);
  // Another process (velorin-cmd beside the desktop) may record at the
  // same time: the file is read and written back under its lock.
  auto update = RecordFileChange::begin(path);
  if (!update) {
    print_line(stderr, translate("cannot read {}: {}", path_text(path), update.error().message()));
    return {};
  }
  auto map = read_notices(path, update->read(kSettingsFileLimit));
  if (!map) return {};

  std::vector<const ToolCheck*> selected;
  for (const auto& check : checks) {
    if (!check.status.update_available || !check.status.latest) continue;
    auto known = map->find(std::string(json::enum_name(check.host)));
    // The test is equality, not order: with "1.2.0" on record, a latest of "1.3.0" is selected,
    // and so is a later return to "1.2.0".
    if (known != map->end() && known->second == *check.status.latest) continue;
    selected.push_back(&check);
  }
  if (selected.empty()) return {};

  // This happens even when `notify` is false, so versions recorded silently are not announced by a
  // later call.
  for (const ToolCheck* check : selected) {
    (*map)[std::string(json::enum_name(check->host))] = *check->status.latest;
  }
  // A failed write does not stop the notices below; the same version may then be announced again
  // on the next pass.
  if (auto written = update->write(json::encode_pretty(*map)); !written) {
    print_line(stderr, "cannot write " + path_text(path) + ": " + written.error().message());
  }

  std::vector<UpdateNotice> posted;
  if (!notify) return posted;
  for (const ToolCheck* check : selected) {
    posted.push_back(update_notice(*check));
    post(shell, state, posted.back());
  }
  return posted;
}

}  // namespace velorin
