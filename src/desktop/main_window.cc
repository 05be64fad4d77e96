// The main window: building it around the web view, showing and hiding it,
// its events for the page, and the folder chooser it parents.

#include <string>

#include "desktop/app_context.h"
#include "desktop/gtk_shell.h"
#include "desktop/page_scheme.h"
#include "desktop/window_size.h"

namespace velorin {

// --- Main window -------------------------------------------------------------

std::optional<std::string> GtkShell::build_main_window(Theme theme, bool visible) {
  return call_on_main<std::optional<std::string>>(
      [&] { return build_main_window_now(theme, visible); });
}

std::optional<std::string> GtkShell::load_page() {
  if (!view_ && !page_error_) {
    page_error_ = create_web_view();
    if (!page_error_) webkit_web_view_load_uri(view_, kPageStartUri);
  }
  return page_error_;
}

std::optional<std::string> GtkShell::build_main_window_now(Theme theme, bool visible) {
  if (window_) return "the main window exists already";

  WindowSize size = kDefaultWindowSize;
  WindowSize minimum = kMinimumWindowSize;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return "no display to open the main window on";
  if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    size = initial_window_size(geometry.width * scale, geometry.height * scale, scale);
    // On a small screen even the minimum would put the window's far edges,
    // and the page's scroll bars there, out of reach: both give way to the
    // work area.
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    size = fitted_to_work_area(size, {area.width, area.height});
    minimum = fitted_to_work_area(minimum, {area.width, area.height});
  }

  if (auto failed = load_page()) return failed;

  window_ = gtk_application_window_new(app_);
  gtk_widget_set_name(window_, kWindowLabel);
  gtk_window_set_role(GTK_WINDOW(window_), kWindowLabel);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(kAppConfiguration.product_name).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), size.width, size.height);
  // An empty title bar of our own: GTK then draws the frame itself and asks
  // the window manager for no decorations, so no system title bar shows,
  // while GTK keeps the resize edges. The page draws its own header bar and
  // window buttons. The box is never shown, so it takes no room.
  gtk_window_set_titlebar(GTK_WINDOW(window_), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));

  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kWindowIcon.data()),
                              kWindowIcon.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader));
  }

  background_css_.reset(gtk_css_provider_new());
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                 GTK_STYLE_PROVIDER(background_css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  apply_window_theme_now(theme);

  // The minimum size is the page's: asked of the web view, so that GTK adds
  // the frame it draws around it (window geometry hints would include it).
  gtk_widget_set_size_request(GTK_WIDGET(view_), minimum.width, minimum.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  if (visible) show_main_window();
  return std::nullopt;
}

void GtkShell::show_main_window() {
  post([this] {
    if (!window_) return;
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED)) {
      gtk_window_deiconify(GTK_WINDOW(window_));
    }
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  });
}

gboolean GtkShell::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!shell->tray_host_) {
    // No tray host shows the tray's menu, so nothing could bring the window
    // back or quit: closing is the tray's Quit, with its question while
    // sessions run. The window stays until the quit goes ahead.
    shell->request_exit(0);
    return TRUE;
  }
  // With a tray, closing only hides the window; the page and everything
  // behind it go on, and the tray's menu shows it again or quits.
  gtk_widget_hide(widget);
  return TRUE;
}

gboolean GtkShell::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->emit_window_event("window:resized", "null");
  return FALSE;
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->emit_window_event("window:focus-changed", "true");
  return FALSE;
}

gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->emit_window_event("window:focus-changed", "false");
  return FALSE;
}

gboolean GtkShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->last_press_.button = event->button;
  shell->last_press_.x_root = static_cast<gint>(event->x_root);
  shell->last_press_.y_root = static_cast<gint>(event->y_root);
  shell->last_press_.time = event->time;
  return FALSE;
}

// --- Folder chooser ----------------------------------------------------------

std::optional<std::string> GtkShell::pick_folder(std::string_view title, std::string& error) {
  std::string t(title);
  auto outcome = call_on_main<std::pair<std::optional<std::string>, std::string>>(
      [this, t]() -> std::pair<std::optional<std::string>, std::string> {
        g_autoptr(GtkFileChooserNative) chooser = gtk_file_chooser_native_new(
            t.empty() ? nullptr : t.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) != GTK_RESPONSE_ACCEPT) {
          return {std::nullopt, ""};
        }
        g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        if (path) return {std::string(path), ""};
        // A location the chooser only gives as a URI: a local one (no host,
        // or "localhost") becomes its path; anything else is refused.
        g_autofree char* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser));
        if (!uri) return {std::nullopt, "the chooser returned no location"};
        g_autofree char* host = nullptr;
        g_autoptr(GError) failure = nullptr;
        g_autofree char* local = g_filename_from_uri(uri, &host, &failure);
        if (!local) return {std::nullopt, failure ? failure->message : "not a local file URI"};
        if (host && std::string_view(host) != "localhost") {
          return {std::nullopt, std::string("the location is on another host: ") + host};
        }
        return {std::string(local), ""};
      });
  error = outcome.second;
  return outcome.first;
}

}  // namespace velorin
