// Desktop notifications through libnotify: the ones posted are kept until
// they close, so that clearing can close them.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app_context.h"
#include "desktop/gtk_shell.h"
#include "desktop/notification_failure.h"

namespace velorin {

std::optional<std::string> GtkShell::show_notification(std::string_view title,
                                                       std::string_view body) {
  std::string t(title), b(body);
  return call_on_main<std::optional<std::string>>([this, t, b]() -> std::optional<std::string> {
    // A failed start at startup is tried again here.
    if (!notify_is_initted() && !notify_init(std::string(kAppConfiguration.product_name).c_str())) {
      std::fputs("desktop notification service: libnotify could not start\n", stderr);
      return no_notification_service_text();
    }
    gobject_ptr<NotifyNotification> notification(
        notify_notification_new(t.c_str(), b.c_str(), nullptr));
    g_autoptr(GError) error = nullptr;
    if (!notify_notification_show(notification.get(), &error)) {
      // The page gets a sentence; the service's own text stays here.
      std::fprintf(stderr, "desktop notification service: %s\n",
                   error ? error->message : "no reason given");
      return notification_failure_text(error);
    }
    g_signal_connect(notification.get(), "closed", G_CALLBACK(on_notification_closed), this);
    notifications_.push_back(std::move(notification));
    return std::nullopt;
  });
}

void GtkShell::on_notification_closed(NotifyNotification* notification, gpointer self) {
  auto& list = static_cast<GtkShell*>(self)->notifications_;
  // The signal's emission holds the notification while its reference here
  // goes.
  std::erase_if(list, [&](const auto& posted) { return posted.get() == notification; });
}

void GtkShell::clear_notifications() {
  post([this] {
    auto posted = std::move(notifications_);
    notifications_.clear();
    for (auto& notification : posted) {
      g_signal_handlers_disconnect_by_data(notification.get(), this);
      notify_notification_close(notification.get(), nullptr);
    }
  });
}

}  // namespace velorin
