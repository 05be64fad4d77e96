/*
 * Turns the tray's status and pending update version into translated text and menu rows, building
 * both afresh on each call so that a language change shows on the next one.
 */
#include "core/tray_model.h"

#include "base/i18n.h"

namespace velorin {

std::string tray_tooltip_text(const TrayStatus& status) {
  if (!status.outcome_known) return translate("Velorin — scanning…");
  // Tests presence, not value: a count of 0 still reads "0 to review".
  if (status.review_count) return translate("Velorin — {} to review", *status.review_count);
  return "Velorin";
}

std::vector<TrayMenuEntry> tray_menu_entries(const std::optional<std::string>& update_version) {
  std::vector<TrayMenuEntry> entries;
  if (update_version) {
    entries.push_back({"update", translate("Update Velorin to v{}", *update_version)});
    entries.push_back({"", ""});
  }
  entries.push_back({"open", translate("Open Velorin")});
  entries.push_back({"scan", translate("Scan now")});
  entries.push_back({"", ""});
  entries.push_back({"quit", translate("Quit")});
  return entries;
}

}  // namespace velorin
