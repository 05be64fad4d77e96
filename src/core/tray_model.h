#pragma once

// What the tray shows, apart from the tray service: the status behind the
// tooltip and the entries of the menu, in the current language.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorin {

struct TrayStatus {
  bool outcome_known = false;                 // a scan outcome has been recorded
  std::optional<std::uint64_t> review_count;  // none while the harness code is off
  std::optional<std::string> update_version;  // a pending self-update
};

// "Velorin — scanning…" until the first outcome, then "Velorin — {} to
// review" with the count, or the plain "Velorin" without one.
std::string tray_tooltip_text(const TrayStatus& status);

// One menu entry; an empty id is a separator.
struct TrayMenuEntry {
  std::string id;
  std::string text;
};

// The menu from the top: the update item and a separator while an update is
// pending, then "Open Velorin", "Scan now", a separator and "Quit".
std::vector<TrayMenuEntry> tray_menu_entries(const std::optional<std::string>& update_version);

}  // namespace velorin
