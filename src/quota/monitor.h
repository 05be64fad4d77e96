#pragma once

// The background thread "quota-monitor", which keeps the quotas current,
// and the one-shot refresh after the hidden providers changed.
//
// The monitor's first refresh only fills the state (no notifications: the
// earlier readings are not known yet); afterwards it refreshes with
// notifications every five minutes, counted from the end of one refresh to
// the start of the next. It is never joined and lives as long as the
// process. A failed refresh is one line on standard error.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "quota/refresh.h"

namespace velorin {

inline constexpr std::chrono::seconds kQuotaMonitorPause{300};

// The pause between two refreshes; false ends the monitor (only tests stop
// it, the program's pause always goes on).
using QuotaPause = std::function<bool(std::chrono::seconds)>;
QuotaPause sleeping_quota_pause();

// The body of "quota-monitor".
void quota_monitor(QuotaApp& app, const QuotaPause& pause);

// Starts "quota-monitor" over `app`, which the thread keeps alive. Returns
// the system's error when the thread cannot be started.
Status<std::string> spawn_quota_monitor(std::shared_ptr<QuotaApp> app,
                                        QuotaPause pause = sleeping_quota_pause());

// One refresh without notifications; a failure is printed.
void refresh_quota_once(QuotaApp& app);

}  // namespace velorin
