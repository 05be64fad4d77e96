/*
 * Gives a test two D-Bus endpoints, each kept in a temporary folder of its object. PrivateBus
 * writes a configuration, spawns dbus-daemon on it and reads the address the daemon prints through
 * a pipe; own() then connects to that address and asks for a name. SilentBus stops after bind and
 * listen, so clients connect but get no answer. A daemon that cannot be spawned or a socket that
 * cannot listen shows as an empty address().
 */
#include "support/session_buses.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>

#include "support/test_path.h"

extern char** environ;

namespace velorin::testing {

PrivateBus::PrivateBus() {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // By its path: a test's own PATH holds only what the test links there.
  std::string program;
  // A missing daemon leaves `program` empty, which skips the spawn below.
  try {
    program = system_program("dbus-daemon").string();
  } catch (const std::exception&) {
  }
  // A bus of its own kind: the session bus's rules, without the services
  // the session bus would start on demand (a desktop portal, say), which
  // would outlive the test.
  const std::string config = (dir_ / "bus.conf").string();
  write_file(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:dir=" +
                 dir_.path().string() +
                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                 "<allow own=\"*\"/></policy></busconfig>\n");
  // Needs a name of its own: argv keeps a pointer into this string until the spawn.
  const std::string config_option = "--config-file=" + config;
  const char* argv[] = {"dbus-daemon", config_option.c_str(), "--nofork", "--print-address",
                        nullptr};
  if (program.empty() || posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                     const_cast<char**>(argv), environ) != 0) {
    // Zero means no child: the read loop does not start and stop() returns at once.
    pid_ = 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the loop, or a daemon that dies without printing would
  // never bring end of file.
  close(fds[1]);
  char c;
  while (pid_ != 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(fds[0]);
}

PrivateBus::~PrivateBus() {
  if (connection_) g_object_unref(connection_);
  stop();
}

void PrivateBus::stop() {
  // kill() with pid 0 would signal the test's whole process group.
  if (pid_ == 0) return;
  kill(pid_, SIGTERM);
  // Reaps the daemon, so it is gone when stop() returns; the zero then makes the destructor's own
  // call do nothing.
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

bool PrivateBus::own(const std::string& name) {
  GError* error = nullptr;
  // The second flag makes GIO send the bus its Hello, needed before other calls. The connection
  // stays in connection_ because the bus frees a name when its owner disconnects.
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

SilentBus::SilentBus() {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir_ / "bus").string();
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // Never accepted, never read: the backlog takes the connections.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd_, 64) != 0) {
    // Both address() and the destructor take -1 as "no socket".
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
}

SilentBus::~SilentBus() {
  if (fd_ >= 0) close(fd_);
}

std::string SilentBus::address() const {
  return fd_ >= 0 ? "unix:path=" + (dir_ / "bus").string() : std::string();
}

}  // namespace velorin::testing
