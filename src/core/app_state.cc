#include "core/app_state.h"

#include <exception>
#include <utility>

#include "base/i18n.h"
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
  LoadedSettings loaded = load_settings_file(config_folder / "settings.json", home);
  apply_language(loaded.settings.language);
  return std::make_shared<AppState>(home, config_folder, std::move(loaded.settings),
                                    std::move(loaded.error));
}

Result<Settings, std::string> store_settings(AppState& state, Settings settings) {
  return update_settings(state, [&](Settings& current) { current = std::move(settings); });
}

Result<Settings, std::string> update_settings(AppState& state,
                                              const std::function<void(Settings&)>& change) {
  std::lock_guard store(state.store_lock_);
  Settings settings = state.settings_.copy();
  change(settings);
  Settings normalized = normalize_settings(std::move(settings));
  fs::path path = state.settings_path();
  if (auto written = write_settings_file(path, normalized); !written.ok()) {
    return Err{translate("cannot save {}: {}", path, written.error())};
  }
  apply_language(normalized.language);
  state.settings_.replace(normalized);
  state.settings_error_.replace(std::nullopt);
  wake_scan_loop(state, kWakeSettingsChanged);
  return normalized;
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
