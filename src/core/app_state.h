#pragma once

// The application core's shared state: the folders, the Settings and the
// settings file's problem, the last Snapshot, the locks that keep scans,
// validations and tool operations apart, the scan loop's wake-up line and
// the per-agent results of tool checks.
//
// Lock order. A thread that needs several locks takes them in this order:
//   scan lock, validations lock, snapshot lock, tool-status lock.
// The tool-operation lock comes before the update-notices lock and before
// the tool-status and snapshot locks. The settings lock, the settings-error
// lock and the wake-up sender slot's lock are innermost: they are held only
// to copy, replace or send, and no other lock is taken while one is held.
// The settings-store lock serialises `store_settings` and `update_settings`;
// it is taken after any of the outer locks a caller holds and before the
// innermost ones.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/wake_channel.h"
#include "platform/record_file.h"
#include "records/settings.h"
#include "records/snapshot.h"

namespace velorin {

// A value under its own lock. `lock()` hands out access for as long as the
// returned object lives; `copy()` and `replace()` hold the lock only for
// that.
template <class T>
class Guarded {
 public:
  class Locked {
   public:
    explicit Locked(Guarded& g) : lock_(g.mutex_), value_(&g.value_) {}
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Locked lock() { return Locked(*this); }
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void replace(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// The lock a scan holds for its whole run. It guards no value. When a holder
// leaves it through an exception, the lock is released but marked broken;
// scans go on using it, while the wiring pass treats a broken lock as busy.
class ScanLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard();
    // Whether an earlier holder had left the lock broken when this one took it.
    bool found_broken() const { return found_broken_; }

   private:
    friend class ScanLock;
    Guard(ScanLock* lock, bool found_broken);
    ScanLock* lock_;
    int exceptions_at_entry_;
    bool found_broken_;
  };

  // Waits until the lock is free.
  Guard lock();
  // Takes the lock only when it is free; never waits.
  std::optional<Guard> try_lock();
  bool broken() const;

 private:
  void release(bool unwinding);
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
  bool broken_ = false;
};

// What the last tool check learnt for one agent.
struct StoredToolCheck {
  std::optional<std::string> latest_version;
  std::string checked_at;  // RFC 3339, UTC
  std::optional<std::string> error;
};

// One slot per agent, in the order of `kAllHosts`.
using ToolCheckSlots = std::array<std::optional<StoredToolCheck>, 3>;

class AppState {
 public:
  // Takes the Settings and the settings file's problem as loaded; sets no
  // language (see `new_app_state`).
  AppState(std::filesystem::path home, std::filesystem::path config_folder, Settings settings,
           std::optional<std::string> settings_error);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& config_folder() const { return config_folder_; }
  std::filesystem::path settings_path() const { return config_folder_ / "settings.json"; }
  std::filesystem::path validations_path() const { return config_folder_ / "validations.json"; }

  ScanLock& scan_lock() { return scan_lock_; }
  std::mutex& validations_lock() { return validations_lock_; }
  // The last Snapshot; none until the first scan has finished.
  Guarded<std::optional<Snapshot>>& snapshot() { return snapshot_; }
  Guarded<ToolCheckSlots>& tool_checks() { return tool_checks_; }
  std::mutex& tool_operation_lock() { return tool_operation_lock_; }
  std::mutex& update_notices_lock() { return update_notices_lock_; }

  // Puts the sending end of the scan loop's wake-up line in its slot (none
  // empties it); a sender there before is dropped.
  void set_wake_sender(std::optional<WakeSender> sender);

 private:
  friend std::shared_ptr<AppState> new_app_state(const std::filesystem::path& home,
                                                 const std::filesystem::path& config_folder);
  friend Result<Settings, std::string> change_settings_file(
      AppState& state, const std::function<void(Settings&, const Settings&)>& change,
      const std::optional<Settings>& stand_in);
  friend std::optional<Settings> follow_settings_file(AppState& state);
  friend Settings settings_snapshot(const AppState& state);
  friend std::optional<std::string> settings_error(const AppState& state);
  friend std::optional<Snapshot> current_snapshot(const AppState& state);
  friend void wake_scan_loop(const AppState& state, std::uint8_t byte);

  const std::filesystem::path home_;
  const std::filesystem::path config_folder_;
  std::mutex store_lock_;
  // settings.json's stamp when this process last read or wrote it; under
  // the settings-store lock.
  FileStamp settings_seen_;
  // Whether the held Settings are the file's values (read from it, written
  // to it, or the defaults of a missing file), not the defaults that stand
  // in for a file this process could never use; under the settings-store
  // lock.
  bool settings_from_file_ = false;
  Guarded<Settings> settings_;
  Guarded<std::optional<std::string>> settings_error_;
  Guarded<std::optional<Snapshot>> snapshot_;
  ScanLock scan_lock_;
  std::mutex validations_lock_;
  mutable Guarded<std::optional<WakeSender>> wake_sender_;
  Guarded<ToolCheckSlots> tool_checks_;
  std::mutex tool_operation_lock_;
  std::mutex update_notices_lock_;
};

// Loads settings.json from the config folder (a problem with the file only
// becomes the settings error), applies the language setting to the
// messages and returns the new state.
std::shared_ptr<AppState> new_app_state(const std::filesystem::path& home,
                                        const std::filesystem::path& config_folder);

// The page's save of the whole Settings. settings.json is shared with other
// processes (velorin-cmd, a hand edit), so only what the caller changed is
// written: each key (each switch of `notify`) in which `settings` differ
// from `base`, the Settings the caller made them from, is set in the file's
// current content, and every other key keeps the file's value. Without a
// base the Settings this process holds stand for it; a caller that may not
// yet have heard of a change this process followed (the page) sends its
// own, so a key it left alone never puts back an older value. The result is
// normalised and written under the file's lock, then its language is
// applied, it becomes current, the settings error is cleared and the scan
// loop is told (byte 1). One store runs at a time. On a failed write
// nothing changes and the error is "cannot save {}: {}".
Result<Settings, std::string> store_settings(AppState& state, Settings settings,
                                             std::optional<Settings> base = std::nullopt);

// The same for Settings made by `change` from the file's current ones (the
// held ones when the file is missing or cannot be used), read under the
// same locks as the store: a store made meanwhile, here or in another
// process, is either seen by `change` or comes after it, never put back by
// it.
Result<Settings, std::string> update_settings(AppState& state,
                                              const std::function<void(Settings&)>& change);

// The common step of the two: `change` gets the file's current Settings
// and the held ones.
//
// A file that exists but cannot be used has no values to keep: `stand_in`
// (what the caller knows of them: a store's base, else the whole Settings
// it gives) stands for them, else the held Settings when they are the
// file's last values. When this process never had any (it started on the
// broken file, as velorin-cmd does), a change without a stand-in is refused
// rather than resetting every key it does not name. Before the broken file
// is replaced it is kept beside it as settings.json.broken-<UTC time>.
Result<Settings, std::string> change_settings_file(
    AppState& state, const std::function<void(Settings&, const Settings&)>& change,
    const std::optional<Settings>& stand_in = std::nullopt);

// Follows settings.json: when its stamp differs from the one this process
// last read or wrote, reads it and, when it is valid, makes its Settings
// current (language applied, settings error cleared, scan loop told); an
// invalid file only becomes the settings error, and a missing one changes
// nothing. Returns the current Settings when either changed, else none.
std::optional<Settings> follow_settings_file(AppState& state);

// Copies, each taken under its own lock.
Settings settings_snapshot(const AppState& state);
std::optional<std::string> settings_error(const AppState& state);
std::optional<Snapshot> current_snapshot(const AppState& state);

// A full copy of a Snapshot that shares nothing with it.
inline Snapshot clone_snapshot(const Snapshot& snapshot) {
  return snapshot;
}

// Wake-up bytes: 0 asks for a scan now; 1 says the settings changed (the
// loop re-reads the interval); any other byte acts like 0.
inline constexpr std::uint8_t kWakeScanNow = 0;
inline constexpr std::uint8_t kWakeSettingsChanged = 1;

// Sends one byte to the scan loop without waiting. Dropped silently when no
// loop has registered or the loop is gone.
void wake_scan_loop(const AppState& state, std::uint8_t byte);

}  // namespace velorin
