#pragma once

// Session buses for one test: a real one (a private dbus-daemon) and one
// that takes every connection and never answers, as a stuck bus or a session
// that is ending does.

#include <gio/gio.h>
#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace velorin::testing {

// A private dbus-daemon, ended with the object. `address()` is empty when
// no dbus-daemon could be started.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // Takes `name` on the bus for as long as the object lives.
  bool own(const std::string& name);
  // Ends the bus now, as the end of a user's session does.
  void stop();

 private:
  TempDir dir_;
  pid_t pid_ = 0;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
};

// A listening socket that nobody ever reads from: the kernel takes the
// connections, and a client waits for an answer that never comes.
class SilentBus {
 public:
  SilentBus();
  ~SilentBus();
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

  // "unix:path=..." of the socket.
  std::string address() const;

 private:
  TempDir dir_;
  int fd_ = -1;
};

}  // namespace velorin::testing
