// The tray icon (Ayatana AppIndicator): its icon file, its menu and its
// tooltip, rebuilt from the tray model as the status changes.

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/diagnostics.h"
#include "base/i18n.h"
#include "desktop/app_context.h"
#include "desktop/gtk_shell.h"
#include "platform/atomic_write.h"
#include "platform/folders.h"

namespace velorin {

// Gives no value on success, and also when the indicator exists already, so a repeated call
// changes nothing; otherwise the reason as text. The icon file is written first, because the
// indicator is handed only its path.
std::optional<std::string> GtkShell::create_tray() {
  return call_on_main<std::optional<std::string>>([this]() -> std::optional<std::string> {
    if (indicator_) return std::nullopt;
    std::string id(kAppConfiguration.identifier);
    auto cache_folder = app_cache_folder(id);
    if (!cache_folder) return "cannot find the cache folder for the tray icon";
    std::filesystem::path icons = *cache_folder / "icons";
    // The icon goes by its absolute path: a theme search path of our own
    // would put the tray's fallback icon at odds with the icon theme.
    std::filesystem::path icon = icons / (id + "-tray.png");
    auto written = write_atomically(icon, kWindowIcon);
    if (!written) return translate("Cannot write {}: {}", icon, written.error());
    indicator_.reset(
        app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!indicator_) return "the tray service did not create the icon";
    app_indicator_set_icon_full(indicator_.get(), icon.c_str(),
                                std::string(kAppConfiguration.product_name).c_str());
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    // Both calls return at once while indicator_ is empty, so they come after it is set. They also
    // pick up any status the setters stored before the tray existed.
    rebuild_tray_menu();
    update_tray_tooltip();
    return std::nullopt;
  });
}

// Builds a whole new menu each time rather than editing the old one, which the indicator lets go
// when it takes the new one.
void GtkShell::rebuild_tray_menu() {
  if (!indicator_) return;
  std::optional<std::string> version;
  {
    // The setters write the status on their caller's thread. Only the copy is made under the lock,
    // so no GTK call runs while it is held.
    std::lock_guard lock(tray_mutex_);
    version = tray_status_.update_version;
  }
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open_item = nullptr;
  for (const auto& entry : tray_menu_entries(version)) {
    GtkWidget* item;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.text.c_str());
      // The item keeps its own copy of the id, freed along with it, since the entries are gone
      // once the loop ends. on_menu_item reads it back under the same key.
      g_object_set_data_full(G_OBJECT(item), "velorin-tray-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), this);
      if (entry.id == "open") open_item = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_.get(), GTK_MENU(menu));
  // The tray hosts open the menu on a click; the middle click opens the
  // window directly.
  if (open_item) app_indicator_set_secondary_activate_target(indicator_.get(), open_item);
}

void GtkShell::update_tray_tooltip() {
  if (!indicator_) return;
  std::string text;
  {
    std::lock_guard lock(tray_mutex_);
    text = tray_tooltip_text(tray_status_);
  }
  app_indicator_set_title(indicator_.get(), text.c_str());
}

void GtkShell::on_menu_item(GtkMenuItem* item, gpointer self) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velorin-tray-id"));
  if (id) static_cast<GtkShell*>(self)->on_tray_item(id);
}

// Handles "open" and "quit" itself and passes any other id to the tray_action option, if one is
// set. An exception from that option becomes a printed line, as it must not unwind through GTK's C
// signal code.
void GtkShell::on_tray_item(const std::string& id) {
  if (id == "open") {
    show_main_window();
  } else if (id == "quit") {
    request_exit(0);
  } else if (options_.tray_action) {
    if (auto thrown = without_exceptions("the tray's " + id + " item failed",
                                         [&] { options_.tray_action(id); })) {
      print_line(stderr, *thrown);
    }
  }
}

// on_delete reads this flag: with a host present, closing the window hides it; without one,
// closing asks to quit.
void GtkShell::on_tray_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<GtkShell*>(self)->tray_host_ = true;
}

void GtkShell::on_tray_host_vanished(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<GtkShell*>(self)->tray_host_ = false;
}

// The text is not stored in tray_status_, so the next update_tray_tooltip replaces it.
void GtkShell::set_tray_tooltip(std::string_view text) {
  post([this, t = std::string(text)] {
    if (indicator_) app_indicator_set_title(indicator_.get(), t.c_str());
  });
}

// Stores the status at once and posts only the redraw, which reads the status when it runs: after
// two quick calls with 3 and 5, both redraws may show 5. An empty count still sets outcome_known.
void GtkShell::set_tray_review_count(std::optional<std::uint64_t> count) {
  {
    std::lock_guard lock(tray_mutex_);
    tray_status_.outcome_known = true;
    tray_status_.review_count = count;
  }
  post([this] { update_tray_tooltip(); });
}

void GtkShell::set_tray_update_version(std::optional<std::string> version) {
  {
    std::lock_guard lock(tray_mutex_);
    tray_status_.update_version = std::move(version);
  }
  post([this] { rebuild_tray_menu(); });
}

void GtkShell::refresh_tray() {
  post([this] {
    rebuild_tray_menu();
    update_tray_tooltip();
  });
}

}  // namespace velorin
