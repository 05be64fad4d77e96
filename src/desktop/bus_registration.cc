#include "desktop/bus_registration.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/diagnostics.h"

namespace velorin {

namespace {

struct Attempt {
  bool registered = false;
  bool timed_out = false;  // the bound passed and the attempt was cancelled
  std::string error;
};

// One registration, cancelled when `bound` passes: a cancelled connection
// leaves the application without the bus; a cancelled request for its name
// fails the attempt.
Attempt attempt_registration(GApplication* app, std::chrono::milliseconds bound) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread timer([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, bound, [&] { return done; })) g_cancellable_cancel(cancellable);
  });
  GError* error = nullptr;
  Attempt attempt;
  attempt.registered = g_application_register(app, cancellable, &error) != FALSE;
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  timer.join();
  attempt.timed_out = g_cancellable_is_cancelled(cancellable) != FALSE;
  if (error != nullptr) {
    attempt.error = error->message != nullptr ? error->message : "unknown error";
    g_error_free(error);
  }
  g_object_unref(cancellable);
  return attempt;
}

std::string seconds_text(std::chrono::milliseconds bound) {
  return std::to_string(std::chrono::ceil<std::chrono::seconds>(bound).count()) + " s";
}

}  // namespace

Status<std::string> register_application(GApplication* app, std::chrono::milliseconds bound) {
  Attempt first = attempt_registration(app, bound);
  if (first.registered) {
    if (first.timed_out && g_application_get_dbus_connection(app) == nullptr) {
      print_line(stderr, "cannot reach the session bus (no answer within " + seconds_text(bound) +
                             "); Velorin runs without it, as the only instance");
    }
    return {};
  }
  const std::string why = first.timed_out ? "no answer within " + seconds_text(bound) : first.error;
  // A start that can only hand over has nothing to run by itself.
  if ((g_application_get_flags(app) & G_APPLICATION_IS_LAUNCHER) != 0) {
    return Err{"cannot register on the session bus: " + why};
  }
  // The bus took the connection but not the name: the application goes on
  // without claiming one, as when there is no bus.
  g_application_set_flags(
      app, static_cast<GApplicationFlags>(g_application_get_flags(app) | G_APPLICATION_NON_UNIQUE));
  Attempt second = attempt_registration(app, bound);
  if (!second.registered) {
    return Err{"cannot register on the session bus: " +
               (second.timed_out ? "no answer within " + seconds_text(bound) : second.error)};
  }
  print_line(stderr, "cannot register on the session bus (" + why +
                         "); Velorin runs without it, as the only instance");
  return {};
}

}  // namespace velorin
