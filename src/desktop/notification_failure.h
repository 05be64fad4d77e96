#pragma once

// What a person reads when the desktop does not show a notification. The
// notification service answers in D-Bus and GLib terms ("GDBus.Error:
// org.freedesktop.DBus.Error.ServiceUnknown: ..."); the failures that can be
// named become translated sentences, and the raw text is left for standard
// error.

#include <gio/gio.h>

#include <string>

namespace velorin {

// The translated sentence for a failure to show a notification; `error` may
// be null when the service gave no reason.
std::string notification_failure_text(const GError* error);

// The sentence for a notification service that cannot be reached at all.
std::string no_notification_service_text();

}  // namespace velorin
