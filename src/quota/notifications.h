#pragma once

// The quota notifications: the band of what is left of a limit, the rules
// that turn two readings of the same limit into a notification, the texts
// of their titles and bodies, and the sample the Settings page asks for.
// `AppNotification` is the notification every sender of the program builds;
// `notify` is the one gate that posts it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell.h"
#include "records/quota.h"
#include "records/settings.h"

namespace velorin {

class AppState;

// The page a notification belongs to (the one the page would open).
enum class NotificationPage { Overview, Agents, Review };

struct AppNotification {
  std::string id;
  std::string title;
  std::string body;
  std::optional<std::string> action;  // the label of an action button
  Topic topic = Topic::Quota;
  unsigned level = 0;  // 0 is never shown, 1 and 2 are
  NotificationPage page = NotificationPage::Overview;

  bool operator==(const AppNotification&) const = default;
};

// Posts the notification when the user's switch for its topic is on and its
// level is above 0. A failure of the notification service is printed on
// standard error, never returned. Reads the Settings under their lock.
void notify(Shell& shell, AppState& state, const AppNotification& notification);

// Posts the notification unless its level is 0, whatever the switches say.
// Returns the notification service's error.
std::optional<std::string> show_notification(Shell& shell, const AppNotification& notification);

// The band of a remaining percentage: 3 used up (0 or less), 2 at 10 or
// less, 1 at 25 or less, otherwise 0 (also for a value that is not a number).
int quota_band(double remaining);

// The remaining percentage limited to 0..100 and rounded, halves away from
// zero.
std::int64_t remaining_percent(double remaining);

// "Sun 08:00": the local weekday (translated) and the time of day on the
// 24-hour clock. Empty for a time the calendar cannot represent.
std::string reset_time_text(std::int64_t unix_seconds);

// "Codex", "Claude Code", or the provider's own text.
std::string provider_display_name(std::string_view provider);

// The title of a window's notification: "{display name} · {window label}".
std::string quota_notification_title(const QuotaWindow& window);

// The notification for a new reading of a window, given the previous reading
// of the same window: a higher band within the same period (reset times at
// most 60 s apart), or a limit available again after a new period began.
// None when nothing is worth saying.
std::optional<AppNotification> quota_notification(const QuotaWindow& previous,
                                                  const QuotaWindow& current);

// The sample quota notification of the Settings page, posted at once even
// when quota notifications are off. Returns the notification service's error.
AppNotification test_notification();
std::optional<std::string> send_test_notification(Shell& shell);

}  // namespace velorin
