// The main window's theme: the theme setting applied to the window and its
// web view, and the desktop's appearance that "system" follows, as the
// portal tells it (org.freedesktop.appearance color-scheme), read at start
// and followed as it changes.

#include <string>

#include "desktop/appearance.h"
#include "desktop/gtk_shell.h"

namespace velorin {

void GtkShell::apply_window_theme(Theme theme) {
  post([this, theme] { apply_window_theme_now(theme); });
}

void GtkShell::apply_window_theme_now(Theme theme) {
  theme_ = theme;
  if (!window_) return;
  WindowAppearance appearance = window_appearance(theme, system_dark_);
  // Setting it restyles every widget even when nothing changes (a fiftieth
  // of a second at each start), so only a change is set.
  GtkSettings* gtk_settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  g_object_get(gtk_settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  if (prefer_dark != (appearance.prefer_dark ? TRUE : FALSE)) {
    g_object_set(gtk_settings, "gtk-application-prefer-dark-theme",
                 appearance.prefer_dark ? TRUE : FALSE, nullptr);
  }
  set_background(appearance.background);
}

void GtkShell::set_background(const char* colour) {
  std::string css =
      std::string("window#") + kWindowLabel + " { background-color: " + colour + "; }";
  if (!gtk_css_provider_load_from_data(background_css_.get(), css.c_str(), -1, nullptr)) return;
  GdkRGBA rgba;
  if (gdk_rgba_parse(&rgba, colour)) webkit_web_view_set_background_color(view_, &rgba);
}

std::optional<bool> dark_from_portal_value(GVariant* value) {
  if (!value) return std::nullopt;
  g_autoptr(GVariant) current = g_variant_ref(value);
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    g_autoptr(GVariant) outer = g_steal_pointer(&current);
    current = g_variant_get_variant(outer);
  }
  if (!g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return dark_from_color_scheme(g_variant_get_uint32(current));
}

void GtkShell::read_system_appearance() {
  if (!session_bus_) return;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      session_bus_.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  if (reply) {
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    system_dark_ = dark_from_portal_value(value);
  }
  portal_subscription_ = g_dbus_connection_signal_subscribe(
      session_bus_.get(), "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
      "SettingChanged", "/org/freedesktop/portal/desktop", "org.freedesktop.appearance",
      G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting_changed, this, nullptr);
}

void GtkShell::on_portal_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
    static_cast<GtkShell*>(self)->on_appearance_changed(dark_from_portal_value(value));
  }
}

void GtkShell::on_appearance_changed(std::optional<bool> dark) {
  system_dark_ = dark;
  // Only a window that follows the system takes the new appearance.
  if (theme_ == Theme::System) apply_window_theme_now(Theme::System);
}

}  // namespace velorin
