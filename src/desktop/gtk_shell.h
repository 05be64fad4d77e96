#pragma once

// The GTK implementation of `Shell`. Internal to src/desktop/: the rest of the
// program reaches it through `run_desktop` and the `Shell` interface.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/shell.h"
#include "core/tray_model.h"
#include "desktop/desktop.h"
#include "desktop/gobject_ptr.h"
#include "records/settings.h"

namespace velorin {

// The main window's label, and the isolated script world of its top frame
// in which the shell's bridge script and message handler live.
inline constexpr char kWindowLabel[] = "main";
inline constexpr char kBridgeWorld[] = "velorin-bridge";
// The session bus name of the tray host that shows the tray icons and their
// menus (the StatusNotifierItem watcher).
inline constexpr char kTrayHostName[] = "org.kde.StatusNotifierWatcher";

// Debug builds keep the inspector, reload and the full context menu, and
// may be driven by WebKitWebDriver.
#ifdef NDEBUG
inline constexpr bool kDebugBuild = false;
#else
inline constexpr bool kDebugBuild = true;
#endif

// Runs `work` so that no exception of the core's callbacks crosses the
// toolkit's main loop. Returns none when it returned; when it threw, `what`
// with the exception's text ("what: text", or `what` alone for an exception
// without one).
template <class F>
std::optional<std::string> without_exceptions(std::string_view what, F&& work) {
  try {
    std::forward<F>(work)();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(what) + ": " + e.what();
  } catch (...) {
    return std::string(what);
  }
}

// The portal's color-scheme value (a uint32, possibly inside variants) as
// dark or light; none when it cannot be told. `value` stays the caller's.
std::optional<bool> dark_from_portal_value(GVariant* value);

class GtkShell final : public Shell {
 public:
  GtkShell(GtkApplication* app, DesktopOptions options);
  ~GtkShell() override;

  // Shell
  std::optional<std::string> emit(std::string_view event, std::string_view payload_json) override;
  std::optional<std::string> send_on_channel(std::uint64_t channel,
                                             std::string_view payload_json) override;
  std::optional<std::string> show_notification(std::string_view title,
                                               std::string_view body) override;
  void clear_notifications() override;
  void set_tray_tooltip(std::string_view text) override;
  void set_tray_update_version(std::optional<std::string> version) override;
  std::optional<std::string> create_tray() override;
  void set_tray_review_count(std::optional<std::uint64_t> count) override;
  void refresh_tray() override;
  bool window_closes_to_tray() const override { return tray_host_.load(); }
  std::optional<std::string> build_main_window(Theme theme, bool visible) override;
  void apply_window_theme(Theme theme) override;
  void show_main_window() override;
  std::optional<std::string> pick_folder(std::string_view title, std::string& error) override;
  void exit(int code) override;

  // Main-thread entry points of the application's life.
  void before_registration();
  void on_startup();
  void on_activate();
  int exit_code() const { return exit_code_; }
  // The display is gone: says so, ends what must end and ends the process
  // with status 1.
  [[noreturn]] void end_without_display();

  // Runs `work` on the main thread (the one that made the shell): at once
  // when called there, otherwise queued for the main loop. Safe from any
  // thread; work queued once the loop has ended never runs.
  void post(std::function<void()> work);

  // Main-thread parts of the bridge (bridge.cc).
  void handle_page_message(JSCValue* message, WebKitScriptMessageReply* reply);
  // Answers `reply` with a value made in `context`, the JavaScript context
  // of the message answered (none: the message being handled).
  void finish_reply(WebKitScriptMessageReply* reply, bool ok, const std::string& text,
                    JSCContext* context = nullptr);

 private:
  struct Delivery {
    enum class Kind { Event, Channel } kind;
    std::string key;  // the event's name, or the page's channel number
    std::uint32_t generation = 0;
    std::string payload;
  };

  // Runs `work` on the main thread as `post` does and waits for its result.
  template <class T>
  T call_on_main(std::function<T()> work);

  void request_exit(int code);
  // The user's session ended: the quit goes on without asking.
  void end_with_session();
  void queue_delivery(Delivery delivery);
  void drain_deliveries();
  bool page_is_local() const;
  void run_shell_operation(const std::string& operation, const std::string& args_json,
                           WebKitScriptMessageReply* reply);
  void emit_window_event(const char* name, const char* payload_json);

  std::optional<std::string> build_main_window_now(Theme theme, bool visible);
  // Creates the web view with its context and the bridge (web_view.cc).
  std::optional<std::string> create_web_view();
  // Makes the web view and starts loading its page, once; a failure is
  // kept and given again.
  std::optional<std::string> load_page();
  void apply_window_theme_now(Theme theme);
  void set_background(const char* colour);
  void read_system_appearance();
  void on_appearance_changed(std::optional<bool> dark);
  void rebuild_tray_menu();
  void update_tray_tooltip();
  void on_tray_item(const std::string& id);

  // GTK and WebKit callbacks.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_portal_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar*, GVariant* parameters, gpointer self);
  static void on_menu_item(GtkMenuItem* item, gpointer self);
  static void on_tray_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_tray_host_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_notification_closed(NotifyNotification* notification, gpointer self);
  static gboolean on_exit_signal(gpointer self);
  static gboolean on_hang_up(gpointer self);
  static void on_bus_closed(GDBusConnection*, gboolean remote_peer_vanished, GError*,
                            gpointer self);

  GtkApplication* app_;
  DesktopOptions options_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  bool started_ = false;
  std::optional<std::string> page_error_;  // why load_page could not make the web view
  int exit_code_ = 0;

  // Main window and page (main thread only).
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  gobject_ptr<JSCContext> reply_context_;  // the context of the message being handled
  gobject_ptr<GtkCssProvider> background_css_;
  Theme theme_ = Theme::System;
  std::optional<bool> system_dark_;  // from the desktop portal; none: cannot tell
  gobject_ptr<GDBusConnection> session_bus_;
  guint portal_subscription_ = 0;
  std::map<std::string, std::set<std::uint64_t>> listeners_;
  std::uint64_t next_listener_id_ = 1;
  struct {
    guint button = 1;
    gint x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  } last_press_;

  // Events and channel messages on their way to the page, in order.
  std::mutex delivery_mutex_;
  std::deque<Delivery> deliveries_;
  bool drain_scheduled_ = false;
  std::atomic<std::uint32_t> page_generation_{0};

  // Tray.
  std::mutex tray_mutex_;
  TrayStatus tray_status_;
  gobject_ptr<AppIndicator> indicator_;
  // Whether a tray host (a StatusNotifierWatcher) is on the session bus,
  // followed as it comes and goes (the watch on the main thread only; the
  // core's threads read the flag). Without one the tray's menu cannot
  // show, so closing the window is the tray's Quit.
  guint tray_host_watch_ = 0;
  std::atomic<bool> tray_host_{false};

  // Notifications posted and not yet closed (main thread only).
  std::vector<gobject_ptr<NotifyNotification>> notifications_;
};

template <class T>
T GtkShell::call_on_main(std::function<T()> work) {
  if (std::this_thread::get_id() == main_thread_) return work();
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  auto result = task->get_future();
  post([task] { (*task)(); });
  return result.get();
}

}  // namespace velorin
