/*
 * Checks that notification_failure_text turns a GError into a sentence for people, in the current
 * language. Known causes get a fixed sentence, others keep the service's own words, and a null
 * error has a text of its own.
 */
#include "desktop/notification_failure.h"

#include <gtest/gtest.h>

#include "base/i18n.h"

namespace velorin {
namespace {

constexpr const char* kNoService =
    "No notification service is running on this desktop, so Velorin cannot show notifications.";
constexpr const char* kRefused =
    "The desktop refused to show Velorin's notifications. Check that notifications are allowed "
    "for Velorin in the system settings.";

// The failures as the bus delivers them: a D-Bus error name and its text.
GError* from_bus(const char* name, const char* message) {
  // GLib puts "GDBus.Error:" and the error name before the message, so the tested code has to
  // strip that prefix. The caller owns the result and frees it.
  return g_dbus_error_new_for_dbus_error(name, message);
}

TEST(NotificationFailure, NamedFailuresBecomeSentencesWithoutErrorNames) {
  // Each row owns its error until the loop frees it.
  struct Case {
    const char* what;
    GError* error;
    std::string expected;
  } cases[] = {
      {"no service on the bus",
       from_bus("org.freedesktop.DBus.Error.ServiceUnknown",
                "The name org.freedesktop.Notifications was not provided by any .service files"),
       kNoService},
      {"the name has no owner",
       from_bus("org.freedesktop.DBus.Error.NameHasNoOwner", "Could not get owner of name"),
       kNoService},
      {"no session bus",
       g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                           "Could not connect: No such file or directory"),
       kNoService},
      {"the bus refuses",
       from_bus("org.freedesktop.DBus.Error.AccessDenied", "Rejected send message"), kRefused},
      {"the portal refuses",
       from_bus("org.freedesktop.portal.Error.NotAllowed", "Notifications are not allowed"),
       kRefused},
      {"another failure keeps the service's words",
       from_bus("org.example.Notifications.Error.Busy", "The queue is full"),
       "The notification could not be shown: The queue is full"},
  };
  for (auto& c : cases) {
    const std::string text = notification_failure_text(c.error);
    EXPECT_EQ(text, c.expected) << c.what << ": " << c.error->message;
    // For the "Busy" row the raw message is "GDBus.Error:org.example.Notifications.Error.Busy: The
    // queue is full"; just "The queue is full" may remain.
    EXPECT_EQ(text.find("GDBus"), std::string::npos) << c.what;
    EXPECT_EQ(text.find("org."), std::string::npos) << c.what;
    // Freed last, because the failure output above still reads the error's message.
    g_error_free(c.error);
  }
  EXPECT_EQ(notification_failure_text(nullptr),
            "The notification could not be shown: no reason given");
}

TEST(NotificationFailure, SpeaksTheCurrentLanguage) {
  set_current_language(MessageLanguage::Spanish);
  GError* error =
      from_bus("org.freedesktop.DBus.Error.ServiceUnknown", "The name was not provided");
  EXPECT_EQ(notification_failure_text(error),
            "No hay ningún servicio de notificaciones en este escritorio, así que Velorin no puede "
            "mostrar notificaciones.");
  g_error_free(error);
  EXPECT_EQ(notification_failure_text(nullptr),
            "No se pudo mostrar la notificación: sin motivo indicado");
  // The language is shared by the whole process, so it is reset for later tests. The checks above
  // are EXPECTs, which do not leave the test early on a mismatch.
  set_current_language(MessageLanguage::English);
}

}  // namespace
}  // namespace velorin
