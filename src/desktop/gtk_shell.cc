// The GTK application behind `Shell`: its life from start to exit, the
// work handed to the main thread, and the entry that runs it. The window,
// web view, bridge, tray, notifications and theme live in files of their
// own.

#include "desktop/gtk_shell.h"
#include "base/diagnostics.h"

#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "desktop/app_context.h"
#include "desktop/bus_registration.h"
#include "desktop/display_watch.h"

namespace velorin {

GtkShell::GtkShell(GtkApplication* app, DesktopOptions options)
    : app_(app), options_(std::move(options)) {
#ifndef VELORIN_WINDOW_AUTOMATION
  if (!kDebugBuild) options_.automation = false;
#endif
}

GtkShell::~GtkShell() {
  for (auto& notification : notifications_) {
    g_signal_handlers_disconnect_by_data(notification.get(), this);
  }
  if (tray_host_watch_) g_bus_unwatch_name(tray_host_watch_);
  if (session_bus_ && portal_subscription_) {
    g_dbus_connection_signal_unsubscribe(session_bus_.get(), portal_subscription_);
  }
}

// --- Threads ---------------------------------------------------------------

void GtkShell::post(std::function<void()> work) {
  if (std::this_thread::get_id() == main_thread_) {
    work();
    return;
  }
  // Always through the main loop from any other thread. The shortcut of
  // g_main_context_invoke would run the work on the calling thread whenever
  // the main context is free (before the loop runs, and after it ended on
  // the way out, while requests still give up on their workers): a reply
  // made there calls WebKit and JavaScriptCore off their thread, and their
  // allocator aborts on a free from the wrong one. Work posted after the
  // loop ended never runs; the process is ending.
  auto* boxed = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

// --- Life of the application -------------------------------------------------

// The web process takes a while to start, and the page waits for it, so
// the page starts loading before the application registers on the session
// bus and sets up GTK's application parts. A start that will only hand over
// to a running instance makes no page: its web processes would open the
// running one's data folders.
void GtkShell::before_registration() {
  if (options_.instance_running) return;
  (void)load_page();
}

void GtkShell::on_startup() {
  g_application_hold(G_APPLICATION(app_));
  // A termination asks to quit through the session check. A hang-up is the
  // end of the user's session (a logout, the terminal the program was
  // started from closed): nobody is left to answer a question, so it ends
  // every session and quits at once, never leaving the agents running.
  g_unix_signal_add(SIGTERM, on_exit_signal, this);
  g_unix_signal_add(SIGINT, on_exit_signal, this);
  g_unix_signal_add(SIGHUP, on_hang_up, this);
  // GLib takes no SIGQUIT: a quit from the keyboard becomes the termination
  // it stands for, with its quit check and its end of the child groups,
  // rather than a core dump that leaves everything running.
  struct sigaction quit {};
  quit.sa_handler = [](int) {
    const int saved_errno = errno;
    (void)::kill(::getpid(), SIGTERM);
    errno = saved_errno;
  };
  sigemptyset(&quit.sa_mask);
  quit.sa_flags = SA_RESTART;
  (void)sigaction(SIGQUIT, &quit, nullptr);
  notify_init(std::string(kAppConfiguration.product_name).c_str());
  session_bus_ = ref_object(g_application_get_dbus_connection(G_APPLICATION(app_)));
  if (session_bus_) {
    // The bus closing is the session ending too. Left to itself the
    // connection would raise a termination, whose question would wait for
    // a page that went with the bus.
    g_dbus_connection_set_exit_on_close(session_bus_.get(), FALSE);
    g_signal_connect(session_bus_.get(), "closed", G_CALLBACK(on_bus_closed), this);
    tray_host_watch_ = g_bus_watch_name_on_connection(
        session_bus_.get(), kTrayHostName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_tray_host_appeared,
        on_tray_host_vanished, this, nullptr);
  }
  read_system_appearance();
  // Unless it has already: the page starts loading now, beside the rest of
  // the start; the window is built around it later. Its requests wait for
  // the event loop, which runs only after the setup.
  (void)load_page();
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
      print_line(stderr, "cannot create the tray icon, continuing without it: " + *tray);
    }
    failure = build_main_window(Theme::System, !options_.hidden);
  }
  if (failure) {
    print_line(stderr, "error while building Velorin: " + *failure);
    exit_code_ = 1;
    g_application_quit(G_APPLICATION(app_));
  }
}

gboolean GtkShell::on_exit_signal(gpointer self) {
  static_cast<GtkShell*>(self)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

gboolean GtkShell::on_hang_up(gpointer self) {
  static_cast<GtkShell*>(self)->end_with_session();
  return G_SOURCE_CONTINUE;
}

void GtkShell::on_bus_closed(GDBusConnection*, gboolean remote_peer_vanished, GError*,
                             gpointer self) {
  if (!remote_peer_vanished) return;  // closed by the program itself
  print_line(stderr, "the session bus closed: ending every session and quitting");
  static_cast<GtkShell*>(self)->end_with_session();
}

void GtkShell::end_with_session() {
  if (options_.session_ended) {
    bool now = true;
    if (auto thrown = without_exceptions("ending the sessions failed, exiting",
                                         [&] { now = options_.session_ended(); })) {
      print_line(stderr, *thrown);
    }
    if (!now) return;
  }
  exit_code_ = 0;
  g_application_quit(G_APPLICATION(app_));
}

void GtkShell::end_without_display() {
  // Once: a second loss noticed meanwhile on another thread (its own call
  // on the display) waits for the first to end the process; one noticed
  // on the way out by the same thread ends it at once.
  static std::atomic<bool> ending{false};
  static thread_local bool ending_here = false;
  if (ending_here) ::_exit(1);
  ending_here = true;
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  const std::string name = watched_display_name();
  print_line(stderr, "lost the connection to the display" + (name.empty() ? "" : " " + name) +
                         ": ending every session and quitting");
  if (options_.display_lost) {
    if (auto thrown = without_exceptions("ending the sessions failed", options_.display_lost)) {
      print_line(stderr, *thrown);
    }
  }
  std::fflush(nullptr);
  ::_exit(1);
}

void GtkShell::request_exit(int code) {
  if (options_.exit_requested) {
    bool allowed = true;
    if (auto thrown = without_exceptions("the exit check failed, exiting",
                                         [&] { allowed = options_.exit_requested(code); })) {
      print_line(stderr, *thrown);
    }
    if (!allowed) return;
  }
  exit_code_ = code;
  g_application_quit(G_APPLICATION(app_));
}

void GtkShell::exit(int code) {
  post([this, code] { request_exit(code); });
}

// --- Entry -------------------------------------------------------------------

namespace {

// Why no display could be opened, in one line.
std::string display_failure_text() {
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* name = std::getenv(variable);
    if (name != nullptr && *name != '\0') {
      return std::string("cannot start Velorin: cannot open the display ") + name;
    }
  }
  return "cannot start Velorin: no display is set (neither WAYLAND_DISPLAY nor DISPLAY)";
}

}  // namespace

int run_desktop(const char* argv0, DesktopOptions options) {
  g_set_prgname(std::string(kAppConfiguration.binary_name).c_str());
  g_set_application_name(std::string(kAppConfiguration.product_name).c_str());
  // Opened here, before the application starts: when its start-up finds no
  // display, GTK ends the process with exit(), whose static destructors free
  // what the program's running threads still read.
  const bool display = gtk_init_check(nullptr, nullptr);
  if (!display && !options.instance_running) {
    print_line(stderr, display_failure_text());
    return 1;
  }
  GtkApplication* app = gtk_application_new(std::string(kAppConfiguration.identifier).c_str(),
                                            G_APPLICATION_DEFAULT_FLAGS);
  // Without a display this start can only hand over to the running
  // instance: it never becomes the primary one, whose start-up would need
  // the display.
  if (!display) g_application_set_flags(G_APPLICATION(app), G_APPLICATION_IS_LAUNCHER);
  auto shell = std::make_unique<GtkShell>(app, std::move(options));
  if (display) {
    static GtkShell* display_owner = nullptr;
    display_owner = shell.get();
    watch_display_loss(gdk_display_get_default(), [] { display_owner->end_without_display(); });
  }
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
  shell->before_registration();
  // Registered here, within a bound, rather than by the run, which would
  // wait on a bus that does not answer for good.
  if (auto registered = register_application(G_APPLICATION(app)); !registered) {
    print_line(stderr, "error while building Velorin: " + registered.error());
    shell.release();
    return 1;
  }
  int status = g_application_run(G_APPLICATION(app), 1, args);
  int code = status != 0 ? status : shell->exit_code();
  // Threads that are never joined may still hold the shell until the
  // process ends, so it is never destroyed, nor the application it holds.
  shell.release();
  return code;
}

}  // namespace velorin
