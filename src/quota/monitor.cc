/*
 * Refreshes the quotas in a loop on a detached thread, or once on the caller's thread. Both ways
 * go through one helper that turns an error result or an exception into a line on standard error,
 * so a failed round does not end the loop.
 */
#include "quota/monitor.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "base/diagnostics.h"
#include "platform/thread_name.h"

namespace velorin {
namespace {

// One refresh whose failure, an exception included, is only printed: no
// exception may leave the thread.
void refresh_and_report(QuotaApp& app, bool notify) {
  try {
    auto refreshed = refresh_quota(app, notify);
    if (!refreshed) print_line(stderr, "quota refresh failed: " + refreshed.error());
  } catch (const std::exception& e) {
    print_line(stderr, std::string("quota refresh failed: ") + e.what());
  } catch (...) {
    print_line(stderr, "quota refresh failed");
  }
}

}  // namespace

QuotaPause sleeping_quota_pause() {
  return [](std::chrono::seconds duration) {
    std::this_thread::sleep_for(duration);
    return true;
  };
}

void quota_monitor(QuotaApp& app, const QuotaPause& pause) {
  // The pause comes after this refresh, so a pause that returns false at once leaves just this
  // one.
  refresh_and_report(app, false);
  while (pause(kQuotaMonitorPause)) refresh_and_report(app, true);
}

Status<std::string> spawn_quota_monitor(std::shared_ptr<QuotaApp> app, QuotaPause pause) {
  try {
    // The closure owns the shared pointer and the pause, so both outlive this call once the thread
    // is detached.
    std::thread([app = std::move(app), pause = std::move(pause)] {
      name_current_thread("quota-monitor");
      quota_monitor(*app, pause);
    }).detach();
  } catch (const std::system_error& e) {
    return Err{std::string(e.what())};
  }
  return {};
}

void refresh_quota_once(QuotaApp& app) {
  refresh_and_report(app, false);
}

}  // namespace velorin
