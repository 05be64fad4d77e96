#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velorin {

enum class Theme;  // the theme setting (records/settings.h)

// What the core needs from the desktop. The GTK implementation lives in
// src/desktop/; a headless one serves the headless start modes, the command
// driver and the tests. Every method may be called from any thread; an
// implementation marshals to its own main loop where it must.
class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers an event to every listener of the page. `payload_json` is one
  // compact JSON value ("null" when the event has no content). Returns an
  // error text when the event could not be sent.
  virtual std::optional<std::string> emit(std::string_view event,
                                          std::string_view payload_json) = 0;

  // Sends one message on a command's channel (a session's terminal output).
  virtual std::optional<std::string> send_on_channel(std::uint64_t channel,
                                                     std::string_view payload_json) = 0;

  // Posts a desktop notification. Returns the notification service's error.
  virtual std::optional<std::string> show_notification(std::string_view title,
                                                       std::string_view body) = 0;

  // Removes the notifications this program posted (a topic's or all).
  virtual void clear_notifications() = 0;

  // The tray icon's tooltip, and the update item of its menu (none removes it).
  virtual void set_tray_tooltip(std::string_view text) = 0;
  virtual void set_tray_update_version(std::optional<std::string> version) = 0;

  // Creates the tray icon with its menu. Returns the tray service's error;
  // setup then goes on without a tray.
  virtual std::optional<std::string> create_tray() = 0;

  // Records a scan outcome for the tray: the number of findings to review,
  // or none while the harness code is off. The tooltip follows it
  // ("Velorin — {} to review", or plain "Velorin").
  virtual void set_tray_review_count(std::optional<std::uint64_t> count) = 0;

  // Builds the tray menu and tooltip again in the current language.
  virtual void refresh_tray() = 0;

  // Whether closing the main window keeps the program running, in the
  // tray: a tray host shows the tray's menu. Where none does, closing the
  // window is the quit; a shell without a window has no tray either.
  virtual bool window_closes_to_tray() const { return false; }

  // Creates the main window "main" with the page, its background from the
  // theme setting, shown unless `visible` is false (a start with "--hidden").
  // Returns the shell's error.
  virtual std::optional<std::string> build_main_window(Theme theme, bool visible) = 0;

  // Applies a theme setting to the main window (its theme preference and
  // background); nothing when there is no main window.
  virtual void apply_window_theme(Theme theme) = 0;

  // Shows, un-minimises and focuses the main window.
  virtual void show_main_window() = 0;

  // Shows the native folder chooser on the main window. Returns the chosen
  // folder, none when the user cancelled, or an error text in `error`.
  virtual std::optional<std::string> pick_folder(std::string_view title, std::string& error) = 0;

  // Ends the application's event loop with this exit code. In the desktop
  // application this is an exit request like the tray's "Quit": the exit
  // check given to the shell (running sessions) may hold it.
  virtual void exit(int code) = 0;
};

// Posts a desktop notification of a level from 0 to 2. Level 0 is never
// shown and does not reach the notification service; the others return the
// service's error, if any.
inline std::optional<std::string> post_notification(Shell& shell, unsigned level,
                                                    std::string_view title, std::string_view body) {
  if (level == 0) return std::nullopt;
  return shell.show_notification(title, body);
}

}  // namespace velorin
