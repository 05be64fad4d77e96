#pragma once

// The desktop as seen by the core when there is no desktop: the headless
// start modes, the command driver and the tests. Events and channel
// messages go to a callback (by default they are printed to standard
// output, one line each: "event NAME PAYLOAD" and "channel PAYLOAD");
// notifications, the tray's state, window requests and the exit request are
// recorded so a caller can look at them. There is no window.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.h"
#include "core/tray_model.h"
#include "records/settings.h"

namespace velorin {

// One message the core pushed: an event (with its name) or a channel message
// (with the channel's id).
struct PushedMessage {
  enum class Kind { Event, Channel };
  Kind kind = Kind::Event;
  std::string name;           // the event's name
  std::uint64_t channel = 0;  // the channel's id
  std::string payload;        // compact JSON
};

struct PostedNotification {
  std::string title;
  std::string body;
};

class HeadlessShell : public Shell {
 public:
  using Sink = std::function<void(const PushedMessage&)>;

  // Prints every pushed message to `out` in the line form above.
  explicit HeadlessShell(std::FILE* out = stdout);
  // Hands every pushed message to `sink` (called on the pushing thread, never
  // under this object's lock).
  explicit HeadlessShell(Sink sink);

  std::optional<std::string> emit(std::string_view event, std::string_view payload_json) override;
  std::optional<std::string> send_on_channel(std::uint64_t channel,
                                             std::string_view payload_json) override;
  std::optional<std::string> show_notification(std::string_view title,
                                               std::string_view body) override;
  void clear_notifications() override;
  void set_tray_tooltip(std::string_view text) override;
  void set_tray_update_version(std::optional<std::string> version) override;
  // The tray and the main window exist only as records.
  std::optional<std::string> create_tray() override;
  void set_tray_review_count(std::optional<std::uint64_t> count) override;
  void refresh_tray() override;
  std::optional<std::string> build_main_window(Theme theme, bool visible) override;
  void apply_window_theme(Theme theme) override;
  void show_main_window() override;
  // Answers with the folder set by `set_folder_choice`; none (cancelled) by
  // default.
  std::optional<std::string> pick_folder(std::string_view title, std::string& error) override;
  void exit(int code) override;

  void set_folder_choice(std::optional<std::string> folder);
  // Called (outside the lock) when the core asks to exit.
  void on_exit(std::function<void(int)> callback);

  // What has been recorded so far.
  std::vector<PostedNotification> notifications() const;
  std::optional<std::string> tray_tooltip() const;
  std::optional<std::string> tray_update_version() const;
  bool tray_created() const;
  std::optional<std::uint64_t> tray_review_count() const;
  // The main window's theme and visibility once it has been built.
  std::optional<Theme> window_theme() const;
  bool window_visible() const;
  int window_shows() const;
  std::optional<int> exit_code() const;

 private:
  Sink sink_;
  mutable std::mutex mutex_;
  std::vector<PostedNotification> notifications_;
  std::optional<std::string> tooltip_;
  TrayStatus tray_;  // the tooltip follows it as the desktop's tray does
  bool tray_created_ = false;
  std::optional<Theme> window_theme_;
  bool window_visible_ = false;
  int window_shows_ = 0;
  std::optional<int> exit_code_;
  std::optional<std::string> folder_choice_;
  std::function<void(int)> on_exit_;
};

}  // namespace velorin
