// The main window's web view: its web context (the page's own scheme and
// the website data folders), the bridge script and its message handler, its
// settings, and what it lets the page do.

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/diagnostics.h"
#include "desktop/app_context.h"
#include "desktop/gtk_shell.h"
#include "desktop/page_scheme.h"
#include "desktop/web_languages.h"
#include "platform/folders.h"

namespace velorin {

// The web process's memory limit in MB. It lets go of what it can from 0.4
// of it on (160 MB) and more eagerly from three quarters (300 MB). The page
// needs 100 to 150 MB with every page visited, so the first mark lies just
// above its own working set, which a release would only have to build again:
// it catches a refresh's peaks and what a long day leaves behind (the text
// shaper's plans for fonts no longer drawn). The eager release drops the
// compiled code and every cache at once, and page switches take several
// times as long after it, so it stays for real pressure.
constexpr unsigned kWebProcessMemoryLimitMb = 400;

// --- Creation ----------------------------------------------------------------

std::optional<std::string> GtkShell::create_web_view() {
  std::string id(kAppConfiguration.identifier);
  auto data_folder = app_data_folder(id);
  auto cache_folder = app_cache_folder(id);
  if (!data_folder || !cache_folder) return "cannot find the data and cache folders";
  std::filesystem::path data = *data_folder / "webview";
  std::filesystem::path cache = *cache_folder / "webview";
  g_autoptr(WebKitWebsiteDataManager) data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The web process keeps what it once needed for style, layout and its
  // caches, and over a long day of refreshes and page visits it grew by a
  // third of a MiB a round; past these marks of its own memory it lets go of
  // what it can (caches, unused style and layout data, a full collection of
  // the script heap), more eagerly past the second. It is never killed for
  // its size, and it looks every few seconds.
  g_autoptr(WebKitMemoryPressureSettings) pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  // The strict mark first: the conservative one must stay below it, and
  // the default strict mark is 0.5.
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
  // The web view takes its own reference to the context.
  g_autoptr(WebKitWebContext) context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                      "memory-pressure-settings", pressure, nullptr));
  register_page_scheme(context);
  // The page preloads its application script beside its first one, which
  // loads it after the first frame. Preloads are kept in the memory cache,
  // which the smallest model (document viewer) lacks: with it a preloaded
  // file is fetched a second time when the page asks for it.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // The page's "system" language is the one the core chose by its own rule.
  set_web_languages(context);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  g_autoptr(WebKitUserContentManager) content_manager = webkit_user_content_manager_new();
  std::string script(kShellScript);
  g_autoptr(WebKitUserScript) bridge = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, bridge);
  g_signal_connect(content_manager, "script-message-with-reply-received::velorin",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->handle_page_message(message, reply);
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, "velorin",
                                                                         kBridgeWorld);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager,
      "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The page is a dashboard of text, lists and small animations, drawn well
  // without the GPU: composited rendering cost the window about 90 MB and
  // delayed its first paint by a seventh of a second, on every start of a
  // program that stays in the tray all day. With a heavy home it held two
  // to three times the page's own memory in drawing buffers, growing with
  // each page visited. A page driven by WebDriver draws the same way, so the
  // window checks and the soak measure the window the user has.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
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
  return std::nullopt;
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
  g_autoptr(GList) items = g_list_copy(webkit_context_menu_get_items(menu));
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
  print_line(stderr, "the page's web process ended (" + std::to_string(static_cast<int>(reason)) +
                         "); loading the page again");
  webkit_web_view_load_uri(view, kPageStartUri);
}

// --- Automation (debug builds) -----------------------------------------------

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kAppConfiguration.product_name).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(kAppConfiguration.version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* GtkShell::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The driver works on the program's one page.
  return static_cast<GtkShell*>(self)->view_;
}

}  // namespace velorin
