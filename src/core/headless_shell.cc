/*
 * Stands in for a desktop by holding its state in memory. Pushed events and channel messages go
 * straight to the sink on the calling thread; the other requests write fields guarded by one
 * mutex, and the getters return copies taken under it. Neither the sink nor the exit callback runs
 * with that mutex held, so both may call back into the object.
 */
#include "core/headless_shell.h"

#include <utility>

namespace velorin {

namespace {

// The sink keeps only the pointer, so the stream must stay open as long as the sink is in use. An
// event "scan" with payload {} becomes the line "event scan {}".
HeadlessShell::Sink printer(std::FILE* out) {
  // One lock for every printer, so lines from several threads never mix.
  static std::mutex print_mutex;
  return [out](const PushedMessage& m) {
    std::string line = m.kind == PushedMessage::Kind::Event ? "event " + m.name + " " : "channel ";
    line += m.payload;
    line += '\n';
    std::lock_guard lock(print_mutex);
    std::fwrite(line.data(), 1, line.size(), out);
    // Output to a pipe or file is usually buffered in blocks; without the flush a waiting reader
    // would not see the line yet.
    std::fflush(out);
  };
}

}  // namespace

HeadlessShell::HeadlessShell(std::FILE* out) : sink_(printer(out)) {}

HeadlessShell::HeadlessShell(Sink sink) : sink_(std::move(sink)) {}

std::optional<std::string> HeadlessShell::emit(std::string_view event,
                                               std::string_view payload_json) {
  // Read without the lock because only the constructors set sink_; an empty sink drops the
  // message.
  if (sink_) {
    sink_(PushedMessage{PushedMessage::Kind::Event, std::string(event), 0,
                        std::string(payload_json)});
  }
  return std::nullopt;
}

std::optional<std::string> HeadlessShell::send_on_channel(std::uint64_t channel,
                                                          std::string_view payload_json) {
  if (sink_) {
    sink_(PushedMessage{PushedMessage::Kind::Channel, "", channel, std::string(payload_json)});
  }
  return std::nullopt;
}

std::optional<std::string> HeadlessShell::show_notification(std::string_view title,
                                                            std::string_view body) {
  std::lock_guard lock(mutex_);
  notifications_.push_back({std::string(title), std::string(body)});
  return std::nullopt;
}

void HeadlessShell::clear_notifications() {
  std::lock_guard lock(mutex_);
  notifications_.clear();
}

void HeadlessShell::set_tray_tooltip(std::string_view text) {
  std::lock_guard lock(mutex_);
  tooltip_ = std::string(text);
}

// Does not rebuild the tooltip; that waits for the next refresh_tray or set_tray_review_count.
void HeadlessShell::set_tray_update_version(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  tray_.update_version = std::move(version);
}

std::optional<std::string> HeadlessShell::create_tray() {
  std::lock_guard lock(mutex_);
  tray_created_ = true;
  return std::nullopt;
}

void HeadlessShell::set_tray_review_count(std::optional<std::uint64_t> count) {
  std::lock_guard lock(mutex_);
  // A count of nullopt still marks the outcome as known, and the tooltip built below replaces any
  // text from set_tray_tooltip.
  tray_.outcome_known = true;
  tray_.review_count = count;
  tooltip_ = tray_tooltip_text(tray_);
}

void HeadlessShell::refresh_tray() {
  std::lock_guard lock(mutex_);
  tooltip_ = tray_tooltip_text(tray_);
}

std::optional<std::string> HeadlessShell::build_main_window(Theme theme, bool visible) {
  std::lock_guard lock(mutex_);
  window_theme_ = theme;
  window_visible_ = visible;
  return std::nullopt;
}

void HeadlessShell::apply_window_theme(Theme theme) {
  std::lock_guard lock(mutex_);
  // A set window_theme_ is what marks the window as built, so a theme applied before
  // build_main_window is dropped.
  if (window_theme_) window_theme_ = theme;
}

void HeadlessShell::show_main_window() {
  std::lock_guard lock(mutex_);
  // Counts the request even before the window is built, when the visibility stays unchanged.
  ++window_shows_;
  if (window_theme_) window_visible_ = true;
}

std::optional<std::string> HeadlessShell::pick_folder(std::string_view, std::string& error) {
  std::lock_guard lock(mutex_);
  error.clear();
  return folder_choice_;
}

void HeadlessShell::exit(int code) {
  std::function<void(int)> callback;
  {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    // Copied under the lock and called after its release: std::mutex is not recursive, so a
    // callback reading exit_code() would otherwise deadlock. The code is stored first, so the
    // callback can find it there.
    callback = on_exit_;
  }
  if (callback) callback(code);
}

void HeadlessShell::set_folder_choice(std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  folder_choice_ = std::move(folder);
}

void HeadlessShell::on_exit(std::function<void(int)> callback) {
  std::lock_guard lock(mutex_);
  on_exit_ = std::move(callback);
}

std::vector<PostedNotification> HeadlessShell::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::optional<std::string> HeadlessShell::tray_tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::optional<std::string> HeadlessShell::tray_update_version() const {
  std::lock_guard lock(mutex_);
  return tray_.update_version;
}

bool HeadlessShell::tray_created() const {
  std::lock_guard lock(mutex_);
  return tray_created_;
}

std::optional<std::uint64_t> HeadlessShell::tray_review_count() const {
  std::lock_guard lock(mutex_);
  return tray_.review_count;
}

std::optional<Theme> HeadlessShell::window_theme() const {
  std::lock_guard lock(mutex_);
  return window_theme_;
}

bool HeadlessShell::window_visible() const {
  std::lock_guard lock(mutex_);
  return window_visible_;
}

int HeadlessShell::window_shows() const {
  std::lock_guard lock(mutex_);
  return window_shows_;
}

std::optional<int> HeadlessShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace velorin
