#pragma once

// The desktop application: a GTK application that holds the program's one
// desktop instance on the session bus, with the main window, its web view,
// the tray and the notifications behind the `Shell` interface.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_handler.h"
#include "core/shell.h"

namespace velorin {

struct DesktopOptions {
  // A start with "--hidden": the default setup keeps the window hidden.
  bool hidden = false;

  // Lets WebKitWebDriver drive the page (debug builds only; release builds
  // ignore it).
  bool automation = false;

  // Another instance already holds the application's name: this start only
  // hands over to it, so it makes no page before registering.
  bool instance_running = false;

  // Runs once when the event loop starts, before any window is shown. An
  // error text ends the program. Without one, the shell creates the tray and
  // the main window itself (system theme, shown unless hidden).
  std::function<std::optional<std::string>(Shell&)> setup;

  // The page's commands. Without one every command is unknown.
  CommandHandler commands;

  // The exit check: true lets an exit request proceed; false holds it, and
  // the check ends the program itself later through `Shell::exit`.
  std::function<bool(int code)> exit_requested;

  // The user's session ended (a hang-up, the session bus closed): true lets
  // the program end now; false holds the end, which the check brings about
  // itself later through `Shell::exit`, asking nothing.
  std::function<bool()> session_ended;

  // The display is gone and the event loop never runs again: what must end
  // before the process does, run on the thread that noticed. The program
  // then ends with status 1.
  std::function<void()> display_lost;

  // The tray menu's "scan" and "update" items ("open" and "quit" are the
  // shell's own).
  std::function<void(std::string_view item)> tray_action;
};

// Runs the desktop application until it exits; returns the exit status. A
// second start while an instance runs shows that instance's main window and
// returns 0 at once. A start that cannot open a display says so in one line
// on standard error and returns 1, as does a display lost later, after
// `display_lost`. The registration on the session bus has a bound: past it
// the application runs without the bus, saying so in one line. `argv0` is
// the program's path.
int run_desktop(const char* argv0, DesktopOptions options);

}  // namespace velorin
