#include "core/app_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "core/language.h"
#include "core/settings_file.h"

namespace velorin {

namespace fs = std::filesystem;

ScanLock::Guard::Guard(ScanLock* lock, bool found_broken)
    : lock_(lock), exceptions_at_entry_(std::uncaught_exceptions()), found_broken_(found_broken) {}

ScanLock::Guard::Guard(Guard&& other) noexcept
    : lock_(std::exchange(other.lock_, nullptr)),
      exceptions_at_entry_(other.exceptions_at_entry_),
      found_broken_(other.found_broken_) {}

ScanLock::Guard::~Guard() {
  if (lock_ != nullptr) lock_->release(std::uncaught_exceptions() > exceptions_at_entry_);
}

ScanLock::Guard ScanLock::lock() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !held_; });
  held_ = true;
  return Guard(this, broken_);
}

std::optional<ScanLock::Guard> ScanLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return std::nullopt;
  held_ = true;
  return Guard(this, broken_);
}

bool ScanLock::broken() const {
  std::lock_guard lock(mutex_);
  return broken_;
}

void ScanLock::release(bool unwinding) {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    if (unwinding) broken_ = true;
  }
  freed_.notify_one();
}

AppState::AppState(fs::path home, fs::path config_folder, Settings settings,
                   std::optional<std::string> settings_error)
    : home_(std::move(home)),
      config_folder_(std::move(config_folder)),
      settings_from_file_(!settings_error.has_value()),
      settings_(std::move(settings)),
      settings_error_(std::move(settings_error)) {}

void AppState::set_wake_sender(std::optional<WakeSender> sender) {
  std::optional<WakeSender> previous;
  {
    auto slot = wake_sender_.lock();
    previous = std::exchange(*slot, std::move(sender));
  }
  // `previous` goes away here, outside the slot's lock.
}

std::shared_ptr<AppState> new_app_state(const fs::path& home, const fs::path& config_folder) {
  const fs::path path = config_folder / "settings.json";
  const FileStamp stamp = file_stamp(path);
  LoadedSettings loaded = load_settings_file(path, home);
  apply_language(loaded.settings.language);
  auto state = std::make_shared<AppState>(home, config_folder, std::move(loaded.settings),
                                          std::move(loaded.error));
  state->settings_seen_ = stamp;
  return state;
}

namespace {

// A key the page changed goes into the file's settings; one it left as it
// was keeps the file's value.
template <class T>
void take_change(const T& page, const T& held, T& file) {
  if (page != held) file = page;
}

void take_change(const Notify& page, const Notify& held, Notify& file) {
  take_change(page.findings, held.findings, file.findings);
  take_change(page.quota, held.quota, file.quota);
  take_change(page.updates, held.updates, file.updates);
}

// How many copies of settings files that could not be used are kept: the
// latest few, so that a file broken again and again does not fill the
// folder.
constexpr std::size_t kKeptBrokenCopies = 5;

// The order of a kept copy's name: "<name>.broken-<UTC time>[-<n>]", the
// time first, then the number given to a second copy within that second.
struct BrokenCopyName {
  std::string time;
  unsigned number = 1;
  std::string file_name;
  bool operator<(const BrokenCopyName& other) const {
    return std::tie(time, number) < std::tie(other.time, other.number);
  }
};

// Whether `text` is a time exactly as `rfc3339_utc` writes it in a copy's
// name: "YYYY-MM-DDTHH:MM:SSZ".
bool is_copy_time(std::string_view text) {
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

// A kept copy's name, only in exactly the form `keep_broken_file` writes:
// the time, then for a second copy within that second "-<n>" with n from
// 2, no leading zero. Any other name is a file of someone else's, which the
// pruning never touches.
std::optional<BrokenCopyName> broken_copy_name(std::string_view prefix, std::string file_name) {
  std::string_view name = file_name;
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  constexpr std::size_t kTimeLength = std::string_view("dddd-dd-ddTdd:dd:ddZ").size();
  if (!is_copy_time(name.substr(0, kTimeLength))) return std::nullopt;
  BrokenCopyName copy;
  copy.time = std::string(name.substr(0, kTimeLength));
  name.remove_prefix(kTimeLength);
  if (!name.empty()) {
    if (!name.starts_with('-')) return std::nullopt;
    std::string_view digits = name.substr(1);
    if (digits.empty() || digits.front() < '1' || digits.front() > '9') return std::nullopt;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), copy.number);
    if (error != std::errc() || end != digits.data() + digits.size() || copy.number < 2) {
      return std::nullopt;
    }
  }
  copy.file_name = std::move(file_name);
  return copy;
}

// The kept copies of the settings file at `path`, oldest first.
std::vector<BrokenCopyName> broken_copies(const fs::path& path) {
  const std::string prefix = path.filename().string() + ".broken-";
  std::vector<BrokenCopyName> copies;
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (auto copy = broken_copy_name(prefix, it->path().filename().string())) {
      copies.push_back(std::move(*copy));
    }
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

// Keeps the settings file that cannot be used beside it under a name of
// its own (a link to the same file, so nothing is read or copied), before
// the save replaces it: the user's edit is not lost with it. Only the
// latest copies stay; a second copy within a second takes the next free
// number, so a name is always found.
Status<std::string> keep_broken_file(const fs::path& path) {
  const std::string time = rfc3339_utc(std::chrono::system_clock::now());
  const std::string prefix = path.filename().string() + ".broken-";
  const std::string stem = prefix + time;
  std::vector<BrokenCopyName> copies = broken_copies(path);
  // After the latest copy of this second, never in a gap the pruning left.
  unsigned first = 1;
  for (const BrokenCopyName& kept : copies) {
    if (kept.time == time && kept.number < std::numeric_limits<unsigned>::max()) {
      first = std::max(first, kept.number + 1);
    }
  }
  for (unsigned attempt = first;; ++attempt) {
    fs::path copy = path;
    copy.replace_filename(attempt == 1 ? stem : stem + "-" + std::to_string(attempt));
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), 0) == 0) break;
    if (errno != EEXIST || attempt == std::numeric_limits<unsigned>::max()) {
      return Err{
          translate("cannot keep a copy of {} before replacing it: {}", path, OsError::last())};
    }
  }
  // The copy just made holds the user's text: it is never among the pruned,
  // whatever times the older names carry (a clock that was ahead). The
  // latest others make up the kept number with it.
  for (std::size_t i = 0; i + (kKeptBrokenCopies - 1) < copies.size(); ++i) {
    std::error_code ignored;
    fs::remove(path.parent_path() / copies[i].file_name, ignored);
  }
  return {};
}

}  // namespace

Result<Settings, std::string> store_settings(AppState& state, Settings settings,
                                             std::optional<Settings> base) {
  return change_settings_file(
      state,
      [&](Settings& file, const Settings& held) {
        for_each_settings_field([](std::string_view, const auto& page, const auto& before,
                                   auto& now) { take_change(page, before, now); },
                                std::as_const(settings), base ? *base : held, file);
      },
      // Without a base the caller gives every key's value.
      base ? base : std::optional<Settings>(settings));
}

Result<Settings, std::string> update_settings(AppState& state,
                                              const std::function<void(Settings&)>& change) {
  return change_settings_file(state, [&](Settings& file, const Settings&) { change(file); });
}

Result<Settings, std::string> change_settings_file(
    AppState& state, const std::function<void(Settings&, const Settings&)>& change,
    const std::optional<Settings>& stand_in) {
  const fs::path path = state.settings_path();
  // Saves come from the settings page and the harness commands at once, and
  // from other processes (velorin-cmd, a second program): one at a time,
  // each on what the one before it wrote. The file's lock comes first: a
  // wait for another process's lock never holds the store lock, which the
  // window's follower takes.
  auto update = RecordFileChange::begin(path);
  if (!update) return Err{translate("cannot save {}: {}", path, update.error())};
  std::lock_guard store(state.store_lock_);
  auto bytes = update->read(kSettingsFileLimit);
  const Settings held = state.settings_.copy();
  Settings settings = held;
  // A missing file has no values of its own: the held ones stand for them.
  bool unusable = !bytes && !bytes.error().not_found();
  if (bytes) {
    LoadedSettings current = settings_from_read(path, bytes, state.home_);
    if (!current.error) settings = std::move(current.settings);
    unusable = current.error.has_value();
  }
  if (unusable) {
    // Nor has a file that cannot be used, which the save replaces: what the
    // caller knew of it, or this process's last values of it, stand for
    // them; never defaults in place of values nobody here has seen.
    if (stand_in) {
      settings = *stand_in;
    } else if (!state.settings_from_file_) {
      return Err{translate(
          "cannot save {}: the file cannot be used and its settings are not known here, so "
          "saving would reset them; correct the file, or save with the settings this change was "
          "made from",
          path)};
    }
    if (auto kept = keep_broken_file(path); !kept) return Err{kept.error()};
  }
  change(settings, held);
  Settings normalized = normalize_settings(std::move(settings));
  std::string text;
  write_settings_pretty(normalized, text, "  ");
  if (auto written = update->write(text); !written.ok()) {
    return Err{translate("cannot save {}: {}", path, written.error())};
  }
  state.settings_seen_ = update->stamp();
  state.settings_from_file_ = true;
  apply_language(normalized.language);
  state.settings_.replace(normalized);
  state.settings_error_.replace(std::nullopt);
  wake_scan_loop(state, kWakeSettingsChanged);
  return normalized;
}

std::optional<Settings> follow_settings_file(AppState& state) {
  std::lock_guard store(state.store_lock_);
  const fs::path path = state.settings_path();
  const FileStamp stamp = file_stamp(path);
  if (stamp == state.settings_seen_) return std::nullopt;
  state.settings_seen_ = stamp;
  // A file removed while the program runs leaves the settings in use as
  // they are; the next save writes them.
  if (!stamp.exists) return std::nullopt;
  LoadedSettings loaded = load_settings_file(path, state.home_);
  if (loaded.error) {
    if (state.settings_error_.copy() == loaded.error) return std::nullopt;
    state.settings_error_.replace(std::move(loaded.error));
    return state.settings_.copy();
  }
  state.settings_from_file_ = true;
  const Settings held = state.settings_.copy();
  const bool had_error = state.settings_error_.copy().has_value();
  if (loaded.settings == held && !had_error) return std::nullopt;
  apply_language(loaded.settings.language);
  state.settings_.replace(loaded.settings);
  state.settings_error_.replace(std::nullopt);
  wake_scan_loop(state, kWakeSettingsChanged);
  return std::move(loaded.settings);
}

Settings settings_snapshot(const AppState& state) {
  return state.settings_.copy();
}

std::optional<std::string> settings_error(const AppState& state) {
  return state.settings_error_.copy();
}

std::optional<Snapshot> current_snapshot(const AppState& state) {
  return state.snapshot_.copy();
}

void wake_scan_loop(const AppState& state, std::uint8_t byte) {
  auto sender = state.wake_sender_.lock();
  if (sender->has_value()) (*sender)->send(byte);
}

}  // namespace velorin
