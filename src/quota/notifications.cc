/*
 * Compares two readings of a limit by how much is left, and words a notification when the change
 * matters. The used percentage becomes a remaining one, then a band; the bands and the reset times
 * decide whether there is a message, and its level. Posting is a separate step: the general path
 * checks the topic's switch first, while the sample goes straight to the shell. The functions
 * share no state of their own, so the caller must supply the previous reading.
 */
#include "quota/notifications.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/diagnostics.h"
#include "base/i18n.h"
#include "base/text.h"
#include "core/app_state.h"

namespace velorin {
namespace {

// Two reset times this close belong to the same period of a limit.
constexpr std::uint64_t kSamePeriodSeconds = 60;

// The distance of two time stamps, which a reply may put at both ends of
// the 64-bit range: taken unsigned, so the subtraction cannot overflow.
std::uint64_t seconds_apart(std::int64_t a, std::int64_t b) {
  return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// A text shorter than the prefix yields a shorter piece, which compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The window's word in the title: the limit's kind when it is known.
std::string window_title_label(const QuotaWindow& window) {
  const std::uint64_t duration = window.duration_minutes.value_or(0);
  if (window.duration_minutes && duration == 300) return translate("5-hour limit");
  // The prefix depends on the provider; every provider other than Codex is matched against
  // "weekly_all:".
  const std::string_view weekly_prefix =
      window.provider == kCodexProvider ? std::string_view("codex:") : "weekly_all:";
  if (window.duration_minutes && duration > 300 && starts_with(window.id, weekly_prefix)) {
    return translate("weekly budget");
  }
  // The scope is what follows the last separator, so a label "A · B" gives "B weekly limit"; a
  // label without a separator is used whole.
  if (starts_with(window.id, "weekly_scoped")) {
    const std::string_view label = window.label;
    const auto cut = label.rfind(" · ");
    const std::string_view scope =
        cut == std::string_view::npos ? label : label.substr(cut + std::string_view(" · ").size());
    return translate("{} weekly limit", scope);
  }
  return lower_unicode(window.label);
}

}  // namespace

void notify(Shell& shell, AppState& state, const AppNotification& notification) {
  if (!settings_snapshot(state).notify.is_on(notification.topic)) return;
  if (auto error = show_notification(shell, notification)) {
    print_line(stderr, "notification failed: " + *error);
  }
}

std::optional<std::string> show_notification(Shell& shell, const AppNotification& notification) {
  return post_notification(shell, notification.level, notification.title, notification.body);
}

int quota_band(double remaining) {
  if (std::isnan(remaining)) return 0;
  if (remaining <= 0) return 3;
  if (remaining <= 10) return 2;
  if (remaining <= 25) return 1;
  return 0;
}

std::int64_t remaining_percent(double remaining) {
  // NaN has to leave here, because clamping does not remove it and converting it to an integer is
  // undefined. Otherwise 22.5 becomes 23 and -4 becomes 0.
  if (std::isnan(remaining)) return 0;
  return static_cast<std::int64_t>(std::round(std::clamp(remaining, 0.0, 100.0)));
}

std::string reset_time_text(std::int64_t unix_seconds) {
  static constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return {};
  // Guards the index into the seven weekday names below.
  if (local.tm_wday < 0 || local.tm_wday > 6) return {};
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
  return translate(kWeekdays[local.tm_wday]) + " " + clock;
}

std::string provider_display_name(std::string_view provider) {
  if (provider == kCodexProvider) return "Codex";
  if (provider == kClaudeProvider) return "Claude Code";
  return std::string(provider);
}

std::string quota_notification_title(const QuotaWindow& window) {
  return provider_display_name(window.provider) + " · " + window_title_label(window);
}

// With the same reset time, going from 70 to 92 used leaves 30, then 8: band 0 rises to 2, giving
// "8% left" at level 1. A further reading at 95 used stays in band 2 and gives nothing, so a band
// is not announced again on each refresh.
std::optional<AppNotification> quota_notification(const QuotaWindow& previous,
                                                  const QuotaWindow& current) {
  const double previous_left = 100 - previous.used_percent;
  const double left = 100 - current.used_percent;
  const int previous_band = quota_band(previous_left);
  const int band = quota_band(left);
  const std::int64_t percent = remaining_percent(left);
  // A reset time missing on either side counts as a different period, so the code below may read
  // both times once this is true.
  const bool same_period =
      previous.resets_at && current.resets_at &&
      seconds_apart(*previous.resets_at, *current.resets_at) <= kSamePeriodSeconds;

  AppNotification n;
  n.id = "quota-" + current.provider + "-" + current.id;
  n.title = quota_notification_title(current);
  n.topic = Topic::Quota;
  n.page = NotificationPage::Overview;
  if (same_period) {
    if (band <= previous_band) return std::nullopt;
    if (left <= 0) {
      n.body = translate("Used up · back {}", reset_time_text(*current.resets_at));
      n.level = 2;
    } else {
      n.body = translate("{}% left · resets {}", percent, reset_time_text(*current.resets_at));
      // Band 3 was handled above, so what remains is band 2 at level 1 or band 1 at level 0.
      n.level = band == 2 ? 1 : 0;
    }
    return n;
  }
  // Only a limit that was at 10 percent or less can become available again: 95 used, then 10 used,
  // goes from band 2 to 0 and reads "90% left", while a start from band 1 gives nothing.
  if (previous_band < 2 || band >= previous_band) return std::nullopt;
  n.body = translate("Available again · {}% left", percent);
  n.level = 0;
  return n;
}

AppNotification test_notification() {
  AppNotification n;
  n.id = "test";
  n.title = translate("Claude Code · weekly budget");
  n.body = translate("{}% left · resets {}", 22, translate("Sun") + " 08:00");
  n.topic = Topic::Quota;
  n.level = 1;
  n.page = NotificationPage::Overview;
  return n;
}

std::optional<std::string> send_test_notification(Shell& shell) {
  return show_notification(shell, test_notification());
}

}  // namespace velorin
