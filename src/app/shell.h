#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velorin {

// What the core needs from the desktop. The GTK implementation lives in
// src/shell/; a headless one serves the headless start modes, the command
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

  // Shows, un-minimises and focuses the main window.
  virtual void show_main_window() = 0;

  // Shows the native folder chooser on the main window. Returns the chosen
  // folder, none when the user cancelled, or an error text in `error`.
  virtual std::optional<std::string> pick_folder(std::string_view title, std::string& error) = 0;

  // Ends the application's event loop with this exit code.
  virtual void exit(int code) = 0;
};

}  // namespace velorin
