#include "desktop/notification_failure.h"

#include <array>
#include <string_view>

#include "base/i18n.h"

namespace velorin {
namespace {

// Nobody owns the notification service's name, or the bus itself is gone.
bool is_missing_service(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
        return true;
      default:
        return false;
    }
  }
  // Without a session bus there is no service to ask.
  return error->domain == G_IO_ERROR &&
         (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CLOSED ||
          error->code == G_IO_ERROR_CONNECTION_REFUSED);
}

// The service, or a portal in front of it, said no.
bool is_refusal(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    return error->code == G_DBUS_ERROR_ACCESS_DENIED || error->code == G_DBUS_ERROR_AUTH_FAILED;
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_PERMISSION_DENIED) return true;
  // Names no GLib domain knows arrive as remote errors: the portal's
  // refusals among them.
  g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
  if (remote == nullptr) return false;
  constexpr std::array<std::string_view, 3> kRefusals = {".NotAllowed", ".AccessDenied",
                                                         ".PermissionDenied"};
  const std::string_view name(remote);
  for (const auto refusal : kRefusals) {
    if (name.ends_with(refusal)) return true;
  }
  return false;
}

}  // namespace

std::string no_notification_service_text() {
  return translate(
      "No notification service is running on this desktop, so Velorin cannot show notifications.");
}

std::string notification_failure_text(const GError* error) {
  if (error == nullptr) {
    return translate("The notification could not be shown: {}", translate("no reason given"));
  }
  if (is_missing_service(error)) return no_notification_service_text();
  if (is_refusal(error)) {
    return translate(
        "The desktop refused to show Velorin's notifications. Check that notifications are allowed "
        "for Velorin in the system settings.");
  }
  // Another failure keeps the service's own words, without the D-Bus name
  // in front of them.
  g_autoptr(GError) copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  return translate("The notification could not be shown: {}", std::string(copy->message));
}

}  // namespace velorin
