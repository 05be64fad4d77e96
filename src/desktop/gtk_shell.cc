#include "desktop/gtk_shell.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "base/i18n.h"
#include "platform/folders.h"
#include "platform/atomic_write.h"
#include "desktop/app_context.h"
#include "desktop/appearance.h"
#include "desktop/page_scheme.h"
#include "desktop/web_languages.h"
#include "desktop/window_size.h"

namespace velorin {

namespace {

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

std::string identifier() {
  return std::string(kAppConfiguration.identifier);
}

}  // namespace

GtkShell::GtkShell(GtkApplication* app, DesktopOptions options)
    : app_(app), options_(std::move(options)) {
  if (!kDebugBuild) options_.automation = false;
}

GtkShell::~GtkShell() {
  for (auto* n : notifications_) g_object_unref(n);
  if (session_bus_ && portal_subscription_) {
    g_dbus_connection_signal_unsubscribe(session_bus_, portal_subscription_);
  }
  if (session_bus_) g_object_unref(session_bus_);
  if (reply_context_) g_object_unref(reply_context_);
  if (background_css_) g_object_unref(background_css_);
}

// --- Threads ---------------------------------------------------------------

void GtkShell::post(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

template <class T>
T GtkShell::call_on_main(std::function<T()> work) {
  if (g_main_context_is_owner(g_main_context_default())) return work();
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  auto result = task->get_future();
  post([task] { (*task)(); });
  return result.get();
}

// --- Life of the application -------------------------------------------------

void GtkShell::on_startup() {
  g_application_hold(G_APPLICATION(app_));
  g_unix_signal_add(SIGTERM, on_exit_signal, this);
  g_unix_signal_add(SIGINT, on_exit_signal, this);
  notify_init(std::string(kAppConfiguration.product_name).c_str());
  session_bus_ = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (session_bus_) g_object_ref(session_bus_);
  read_system_appearance();
}

void GtkShell::on_activate() {
  if (started_) {
    // A second start of the program: show this instance's window.
    show_main_window();
    return;
  }
  started_ = true;
  std::optional<std::string> failure;
  if (options_.setup) {
    if (auto thrown =
            without_exceptions("setup failed", [&] { failure = options_.setup(*this); })) {
      failure = thrown;
    }
  } else {
    if (auto tray = create_tray()) {
      std::fprintf(stderr, "cannot create the tray icon, continuing without it: %s\n",
                   tray->c_str());
    }
    failure = build_main_window(Theme::System, !options_.hidden);
  }
  if (failure) {
    std::fprintf(stderr, "error while building Velorin: %s\n", failure->c_str());
    exit_code_ = 1;
    g_application_quit(G_APPLICATION(app_));
  }
}

gboolean GtkShell::on_exit_signal(gpointer self) {
  static_cast<GtkShell*>(self)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

void GtkShell::request_exit(int code) {
  if (options_.exit_requested) {
    bool allowed = true;
    if (auto thrown = without_exceptions("the exit check failed, exiting",
                                         [&] { allowed = options_.exit_requested(code); })) {
      std::fprintf(stderr, "%s\n", thrown->c_str());
    }
    if (!allowed) return;
  }
  exit_code_ = code;
  g_application_quit(G_APPLICATION(app_));
}

void GtkShell::exit(int code) {
  post([this, code] { request_exit(code); });
}

// --- Main window -------------------------------------------------------------

std::optional<std::string> GtkShell::build_main_window(Theme theme, bool visible) {
  return call_on_main<std::optional<std::string>>(
      [&] { return build_main_window_now(theme, visible); });
}

std::optional<std::string> GtkShell::build_main_window_now(Theme theme, bool visible) {
  if (window_) return "the main window exists already";

  WindowSize size = kDefaultWindowSize;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return "no display to open the main window on";
  if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    size = initial_window_size(geometry.width * scale, geometry.height * scale, scale);
  }

  std::string id = identifier();
  auto data_folder = app_data_folder(id);
  auto cache_folder = app_cache_folder(id);
  if (!data_folder || !cache_folder) return "cannot find the data and cache folders";
  std::filesystem::path data = *data_folder / "webview";
  std::filesystem::path cache = *cache_folder / "webview";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  register_page_scheme(context);
  set_web_languages(context);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
  std::string script(kShellScript);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(content_manager, "script-message-with-reply-received::velorin",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->handle_page_message(message, reply);
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, "velorin",
                                                                         kBridgeWorld);
  reply_context_ = jsc_context_new();

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager,
      "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content_manager);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, kDebugBuild);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (kDebugBuild) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  // The page asks the web view for nothing: clipboard reading, notifications,
  // location, media and the rest are refused; it reaches the desktop only
  // through the bridge.
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);

  window_ = gtk_application_window_new(app_);
  gtk_widget_set_name(window_, kWindowLabel);
  gtk_window_set_role(GTK_WINDOW(window_), kWindowLabel);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(kAppConfiguration.product_name).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), size.width, size.height);
  GdkGeometry hints{};
  hints.min_width = kMinimumWindowSize.width;
  hints.min_height = kMinimumWindowSize.height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kWindowIcon.data()),
                              kWindowIcon.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);

  background_css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                 GTK_STYLE_PROVIDER(background_css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);

  apply_window_theme_now(theme);
  webkit_web_view_load_uri(view_, kPageStartUri);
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

gboolean GtkShell::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  // Closing only hides the window; the page and everything behind it go on.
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

// --- Theme and appearance ----------------------------------------------------

void GtkShell::apply_window_theme(Theme theme) {
  post([this, theme] { apply_window_theme_now(theme); });
}

void GtkShell::apply_window_theme_now(Theme theme) {
  theme_ = theme;
  if (!window_) return;
  WindowAppearance appearance = window_appearance(theme, system_dark_);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               appearance.prefer_dark ? TRUE : FALSE, nullptr);
  set_background(appearance.background);
}

void GtkShell::set_background(const char* colour) {
  std::string css =
      std::string("window#") + kWindowLabel + " { background-color: " + colour + "; }";
  if (!gtk_css_provider_load_from_data(background_css_, css.c_str(), -1, nullptr)) return;
  GdkRGBA rgba;
  if (gdk_rgba_parse(&rgba, colour)) webkit_web_view_set_background_color(view_, &rgba);
}

namespace {

// The portal's color-scheme, unwrapped from the variants around it.
std::optional<bool> dark_from_portal_value(GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<bool> dark;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    dark = dark_from_color_scheme(g_variant_get_uint32(value));
  }
  if (value) g_variant_unref(value);
  return dark;
}

}  // namespace

void GtkShell::read_system_appearance() {
  if (!session_bus_) return;
  GVariant* reply = g_dbus_connection_call_sync(
      session_bus_, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    system_dark_ = dark_from_portal_value(value);
    g_variant_unref(reply);
  }
  portal_subscription_ = g_dbus_connection_signal_subscribe(
      session_bus_, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
      "SettingChanged", "/org/freedesktop/portal/desktop", "org.freedesktop.appearance",
      G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting_changed, this, nullptr);
}

void GtkShell::on_portal_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar*, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
    static_cast<GtkShell*>(self)->on_appearance_changed(dark_from_portal_value(value));
  } else if (value) {
    g_variant_unref(value);
  }
}

void GtkShell::on_appearance_changed(std::optional<bool> dark) {
  system_dark_ = dark;
  // Only a window that follows the system takes the new appearance.
  if (theme_ == Theme::System) apply_window_theme_now(Theme::System);
}

// --- Notifications -----------------------------------------------------------

std::optional<std::string> GtkShell::show_notification(std::string_view title,
                                                       std::string_view body) {
  std::string t(title), b(body);
  return call_on_main<std::optional<std::string>>([this, t, b]() -> std::optional<std::string> {
    // A failed start at startup is tried again here.
    if (!notify_is_initted() && !notify_init(std::string(kAppConfiguration.product_name).c_str())) {
      return "the desktop notification service cannot be reached";
    }
    NotifyNotification* notification = notify_notification_new(t.c_str(), b.c_str(), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) {
      std::string message = error ? error->message : "the notification was not shown";
      if (error) g_error_free(error);
      g_object_unref(notification);
      return message;
    }
    g_signal_connect(notification, "closed", G_CALLBACK(on_notification_closed), this);
    notifications_.push_back(notification);
    return std::nullopt;
  });
}

void GtkShell::on_notification_closed(NotifyNotification* notification, gpointer self) {
  auto& list = static_cast<GtkShell*>(self)->notifications_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == notification) {
      list.erase(it);
      g_object_unref(notification);
      return;
    }
  }
}

void GtkShell::clear_notifications() {
  post([this] {
    auto posted = std::move(notifications_);
    notifications_.clear();
    for (auto* notification : posted) {
      g_signal_handlers_disconnect_by_data(notification, this);
      notify_notification_close(notification, nullptr);
      g_object_unref(notification);
    }
  });
}

// --- Tray --------------------------------------------------------------------

std::optional<std::string> GtkShell::create_tray() {
  return call_on_main<std::optional<std::string>>([this]() -> std::optional<std::string> {
    if (indicator_) return std::nullopt;
    std::string id = identifier();
    auto cache_folder = app_cache_folder(id);
    if (!cache_folder) return "cannot find the cache folder for the tray icon";
    std::filesystem::path icons = *cache_folder / "icons";
    // The icon goes by its absolute path: a theme search path of our own
    // would put the tray's fallback icon at odds with the icon theme.
    std::filesystem::path icon = icons / (id + "-tray.png");
    auto written = write_atomically(icon, kWindowIcon);
    if (!written) return translate("Cannot write {}: {}", icon, written.error());
    indicator_ =
        app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return "the tray service did not create the icon";
    app_indicator_set_icon_full(indicator_, icon.c_str(),
                                std::string(kAppConfiguration.product_name).c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    rebuild_tray_menu();
    update_tray_tooltip();
    return std::nullopt;
  });
}

void GtkShell::rebuild_tray_menu() {
  if (!indicator_) return;
  std::optional<std::string> version;
  {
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
      g_object_set_data_full(G_OBJECT(item), "velorin-tray-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), this);
      if (entry.id == "open") open_item = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // The tray hosts open the menu on a click; the middle click opens the
  // window directly.
  if (open_item) app_indicator_set_secondary_activate_target(indicator_, open_item);
}

void GtkShell::update_tray_tooltip() {
  if (!indicator_) return;
  std::string text;
  {
    std::lock_guard lock(tray_mutex_);
    text = tray_tooltip_text(tray_status_);
  }
  app_indicator_set_title(indicator_, text.c_str());
}

void GtkShell::on_menu_item(GtkMenuItem* item, gpointer self) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velorin-tray-id"));
  if (id) static_cast<GtkShell*>(self)->on_tray_item(id);
}

void GtkShell::on_tray_item(const std::string& id) {
  if (id == "open") {
    show_main_window();
  } else if (id == "quit") {
    request_exit(0);
  } else if (options_.tray_action) {
    if (auto thrown = without_exceptions("the tray's " + id + " item failed",
                                         [&] { options_.tray_action(id); })) {
      std::fprintf(stderr, "%s\n", thrown->c_str());
    }
  }
}

void GtkShell::set_tray_tooltip(std::string_view text) {
  post([this, t = std::string(text)] {
    if (indicator_) app_indicator_set_title(indicator_, t.c_str());
  });
}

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

// --- Folder chooser ----------------------------------------------------------

std::optional<std::string> GtkShell::pick_folder(std::string_view title, std::string& error) {
  std::string t(title);
  auto outcome = call_on_main<std::pair<std::optional<std::string>, std::string>>(
      [this, t]() -> std::pair<std::optional<std::string>, std::string> {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            t.empty() ? nullptr : t.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        std::optional<std::string> chosen;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
          if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = path;
            g_free(path);
          }
        }
        g_object_unref(chooser);
        return {chosen, ""};
      });
  error = outcome.second;
  return outcome.first;
}

// --- Web view policies -------------------------------------------------------

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      bool reload =
          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
      if (!is_page_uri(uri ? uri : "") || (reload && !kDebugBuild)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // the program opens no other window
}

gboolean GtkShell::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                   WebKitHitTestResult*, gpointer) {
  if (kDebugBuild) return FALSE;
  // Release builds keep only the editing actions: nothing that navigates,
  // reloads, opens or inspects.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        break;
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: its subscriptions and channels start afresh.
  auto* shell = static_cast<GtkShell*>(self);
  shell->listeners_.clear();
  shell->page_generation_.fetch_add(1);
}

void GtkShell::on_web_process_terminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "the page's web process ended (%d); loading the page again\n",
               static_cast<int>(reason));
  webkit_web_view_load_uri(view, kPageStartUri);
}

// --- Automation (debug builds) -----------------------------------------------

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kAppConfiguration.product_name).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(kAppConfiguration.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* GtkShell::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The driver works on the program's one page.
  return static_cast<GtkShell*>(self)->view_;
}

// --- Entry -------------------------------------------------------------------

int run_desktop(const char* argv0, DesktopOptions options) {
  g_set_prgname(std::string(kAppConfiguration.binary_name).c_str());
  g_set_application_name(std::string(kAppConfiguration.product_name).c_str());
  GtkApplication* app = gtk_application_new(identifier().c_str(), G_APPLICATION_DEFAULT_FLAGS);
  auto shell = std::make_unique<GtkShell>(app, std::move(options));
  g_signal_connect(app, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkShell*>(self)->on_startup();
                   }),
                   shell.get());
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkShell*>(self)->on_activate();
                   }),
                   shell.get());
  // The program reads its own flags; the application sees only its path, so
  // a second start of any kind just activates the running instance.
  char* args[] = {const_cast<char*>(argv0), nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  int code = status != 0 ? status : shell->exit_code();
  // Threads that are never joined may still hold the shell until the
  // process ends, so it is never destroyed.
  shell.release();
  return code;
}

}  // namespace velorin
