#include "platform/session_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/own_environment.h"

namespace velorin {

namespace {

using Clock = std::chrono::steady_clock;

// An address no library can connect to, and that none mistakes for a
// missing one (which would make some look for a bus elsewhere).
constexpr char kNoBusAddress[] = "disabled:";

// What an asynchronous step hands back. Made on the heap: a step abandoned
// at its bound may still hold it, and then it is never freed.
struct Step {
  bool done = false;
  GObject* source = nullptr;
  GAsyncResult* result = nullptr;
};

void step_finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* step = static_cast<Step*>(data);
  step->source = source;
  step->result = G_ASYNC_RESULT(g_object_ref(result));
  step->done = true;
}

// Runs `context` until `step` is done or `deadline` passes; true when done.
bool wait_for(GMainContext* context, const Step& step, Clock::time_point deadline) {
  while (!step.done) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Wakes the iteration at the deadline.
    GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
    g_source_set_callback(
        timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return true;
}

// Waits for `step` until `deadline`; past it, cancels it and gives it a
// moment to end. False when the step did not end by the deadline.
bool finish_or_cancel(GMainContext* context, Step& step, GCancellable* cancellable,
                      Clock::time_point deadline) {
  if (wait_for(context, step, deadline)) return true;
  g_cancellable_cancel(cancellable);
  // A cancelled step ends at once; should it not, it is left behind.
  (void)wait_for(context, step, Clock::now() + std::chrono::milliseconds(500));
  return false;
}

std::string error_text(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Asks on a context of its own, so that nothing else of the program runs
// meanwhile and nothing of the question is left on the main context.
BusNameCheck ask_name_owner(GMainContext* context, const std::string& address,
                            const std::string& name, std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  GCancellable* cancellable = g_cancellable_new();
  auto* connecting = new Step;
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, step_finished, connecting);
  if (!finish_or_cancel(context, *connecting, cancellable, deadline)) {
    if (connecting->done) {
      // Ended once cancelled: whatever it made goes.
      if (GDBusConnection* late =
              g_dbus_connection_new_for_address_finish(connecting->result, nullptr)) {
        g_dbus_connection_close(late, nullptr, nullptr, nullptr);
        g_object_unref(late);
      }
      g_object_unref(connecting->result);
      delete connecting;
    }
    g_object_unref(cancellable);
    return {BusNameOwner::Unreachable, session_bus_no_answer_text(bound)};
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(connecting->result, &error);
  g_object_unref(connecting->result);
  delete connecting;
  if (bus == nullptr) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    std::string reason = error_text(error);
    g_object_unref(cancellable);
    // Cancelled: the bound passed just as the step ended.
    if (cancelled) return {BusNameOwner::Unreachable, session_bus_no_answer_text(bound)};
    return {BusNameOwner::NoBus, "cannot connect to the session bus: " + reason};
  }

  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  BusNameCheck check{BusNameOwner::Unreachable, session_bus_no_answer_text(bound)};
  auto* asking = new Step;
  g_dbus_connection_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(std::max<long long>(left.count(), 1)), cancellable, step_finished, asking);
  if (finish_or_cancel(context, *asking, cancellable, deadline)) {
    GVariant* reply = g_dbus_connection_call_finish(bus, asking->result, &error);
    g_object_unref(asking->result);
    delete asking;
    if (reply != nullptr) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      check = {owned ? BusNameOwner::Owned : BusNameOwner::NotOwned, {}};
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
               g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      g_clear_error(&error);
    } else {
      check.reason = "its answer was an error: " + error_text(error);
    }
  } else if (asking->done) {
    if (GVariant* late = g_dbus_connection_call_finish(bus, asking->result, nullptr)) {
      g_variant_unref(late);
    }
    g_object_unref(asking->result);
    delete asking;
  }
  // Closing is the connection's own work; nothing waits for the bus.
  g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
  g_object_unref(bus);
  g_object_unref(cancellable);
  return check;
}

}  // namespace

std::string session_bus_no_answer_text(std::chrono::milliseconds bound) {
  const auto tenths = (bound.count() + 50) / 100;
  std::string seconds = std::to_string(tenths / 10);
  if (tenths % 10 != 0) seconds += "." + std::to_string(tenths % 10);
  return "no answer within " + seconds + " s";
}

std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return std::string(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  std::string socket = (std::filesystem::path(runtime) / "bus").string();
  struct stat st {};
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

BusNameCheck check_bus_name_owner(std::string_view name, std::chrono::milliseconds bound) {
  auto address = session_bus_address();
  if (!address) return {BusNameOwner::NoBus, "no session bus is set"};
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  BusNameCheck check = ask_name_owner(context, *address, std::string(name), bound);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return check;
}

void stop_using_session_bus() {
  replace_own_environment_variable("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress);
}

}  // namespace velorin
