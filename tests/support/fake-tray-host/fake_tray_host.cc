// A stand-in for the desktop's tray host on the session bus: it owns the
// StatusNotifierItem watcher's name and answers no call, which is all the
// program looks for to know that a tray can show its menu. It prints
// "ready" on standard output once it owns the name, and runs until it is
// ended by a signal, which gives the name up.
//
//   fake-tray-host

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

namespace {

void on_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
}

void on_lost(GDBusConnection*, const gchar* name, gpointer loop) {
  std::fprintf(stderr, "fake-tray-host: cannot own %s\n", name);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

gboolean on_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, on_signal, loop);
  g_unix_signal_add(SIGINT, on_signal, loop);
  const guint owner =
      g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher",
                     G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, on_acquired, on_lost, loop, nullptr);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  return 0;
}
