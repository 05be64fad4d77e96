// A stand-in for the desktop notification service on the session bus: it
// owns org.freedesktop.Notifications, accepts every notification and writes
// its summary and body to a record file, one line each, tab-separated (tab,
// line feed and backslash inside a text are written \t, \n and \\). It
// prints "ready" on standard output once it owns the name, and runs until it
// is ended by a signal.
//
//   fake-notifications RECORD_FILE

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming calls against this description before on_call sees them: an unknown method
// or wrong argument types get an error reply from the library. The argument positions read in
// on_call and the reply types it builds must therefore stay in step with it.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

const char* g_record = nullptr;
// The last id given out. Notify increments it first, so the first notification gets 1; 0 is not a
// valid id in the notification protocol.
guint32 g_next_id = 0;

// The backslash is escaped too, so the texts stay distinguishable: a line feed becomes \n, while a
// typed backslash and n become \\n.
std::string escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

// Runs on the main loop's thread, so the globals need no lock. Every branch must answer exactly
// once, as the reply also gives up the invocation.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Notify") {
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // Children count from 0, so 3 and 4 are the fourth and fifth arguments. "&s" borrows the
    // strings from `parameters`; they are not freed here.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    // Closing the file before replying means a caller that has its id can already find the line in
    // the record.
    if (FILE* record = std::fopen(g_record, "a")) {
      const std::string line = escaped(summary) + "\t" + escaped(body) + "\n";
      std::fputs(line.c_str(), record);
      std::fclose(record);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++g_next_id));
  } else if (name == "GetCapabilities") {
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "fake-notifications", "velorin", "1", "1.2"));
  } else {
    // A null value is an empty reply, which fits CloseNotification, the one declared method left.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

// GDBus calls this once connected but before it requests the name, so the object is already there
// when clients see the name owned.
void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                    info->interfaces[0], &kVTable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  // Standard output to a pipe is block-buffered, so without the flush a waiting parent would not
  // see the line.
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) {
  std::fputs("cannot own org.freedesktop.Notifications\n", stderr);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

// GLib calls this from the main loop, not inside a signal handler, so ordinary GLib calls are
// allowed.
gboolean on_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fake-notifications RECORD_FILE\n", stderr);
    return 2;
  }
  g_record = argv[1];
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, on_signal, loop);
  g_unix_signal_add(SIGINT, on_signal, loop);
  // This returns at once; the callbacks arrive only while the loop below runs.
  const guint owner =
      g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
                     G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, on_name_lost, loop, nullptr);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  return 0;
}
