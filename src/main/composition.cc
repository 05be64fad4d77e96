#include "main/composition.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "agents/update_thread.h"
#include "base/diagnostics.h"
#include "base/i18n.h"
#include "build_config.h"
#include "commands/dispatcher.h"
#include "commands/events.h"
#include "commands/harness_commands.h"
#include "commands/scan_driver.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/thread_name.h"
#include "quota/monitor.h"
#include "quota/quota.h"
#include "quota/refresh.h"
#include "self_update/app_update.h"
#include "sessions/quit.h"

namespace velorin {

Composition::Composition() : Composition(VELORIN_BUILD_IDENTIFIER, VELORIN_BUILD_VERSION) {}

Composition::Composition(std::string identifier, std::string version, UpdateChannel update_channel)
    : identifier_(std::move(identifier)),
      version_(std::move(version)),
      update_channel_(std::move(update_channel)),
      runtime_(std::make_unique<Runtime>()) {}

void Composition::attach(Shell& shell, std::shared_ptr<AppState> state) {
  auto commands = std::make_shared<CommandContext>(CommandContext{
      shell, *state, *runtime_, identifier_, version_, default_scan_steps(), {}, nullptr});
  commands->app_updates = app_updates_;
  commands->updater = build_updater_settings(identifier_, version_, update_channel_);
  std::lock_guard lock(mutex_);
  commands->sessions = sessions_;
  shell_ = &shell;
  state_ = std::move(state);
  commands_ = std::move(commands);
}

void Composition::load_sessions(const std::filesystem::path& sessions_folder) {
  auto loaded = load_sessions_state(sessions_folder, home_folder(), program_resource_folder());
  std::lock_guard lock(mutex_);
  sessions_ = loaded;
  if (commands_) commands_->sessions = std::move(loaded);
}

std::pair<std::shared_ptr<SessionsState>, Shell*> Composition::quit_holders() const {
  std::shared_ptr<SessionsState> sessions;
  Shell* shell = nullptr;
  {
    std::lock_guard lock(mutex_);
    sessions = sessions_;
    shell = shell_;
  }
  if (!sessions || !shell || quit_phase(*sessions->quit) == QuitPhase::ExitAllowed) return {};
  return {std::move(sessions), shell};
}

bool Composition::exit_requested(int code) {
  auto [sessions, shell] = quit_holders();
  if (!sessions) return true;
  // The question whether sessions are active takes the store lock, which a
  // change waiting for another process's file lock may hold: asked off the
  // window's thread.
  try {
    std::thread([shell = shell, sessions = std::move(sessions), code] {
      name_current_thread("velorin-quit-ask");
      try {
        request_quit(*shell, sessions, code);
      } catch (const std::exception& failure) {
        print_line(stderr, std::string("the quit request failed: ") + failure.what());
      }
    }).detach();
  } catch (const std::system_error& failure) {
    print_line(stderr, std::string("the quit request failed: ") + failure.what());
  }
  return false;
}

bool Composition::session_ended() {
  auto [sessions, shell] = quit_holders();
  if (!sessions) return true;
  end_with_session(*shell, sessions, 0);
  return false;
}

void Composition::end_sessions_now() {
  if (auto loaded = sessions()) velorin::end_sessions_now(*loaded, kSessionsEndBound);
}

namespace {

// The instance lock a headless run holds from its first session on, as a
// desktop instance holds it for its life: a clean-up of the home refuses
// while the session runs, instead of deleting what it writes back. Without
// a lock file to take, the session runs as it did before there was a lock.
std::function<Status<std::string>()> instance_lock_for_sessions(const std::string& identifier) {
  struct Held {
    std::mutex mutex;
    std::optional<InstanceLock> lock;
    bool told = false;
  };
  auto held = std::make_shared<Held>();
  return [held, identifier]() -> Status<std::string> {
    std::lock_guard guard(held->mutex);
    if (held->lock) return {};
    const auto file = instance_lock_file(identifier);
    if (!file) return {};
    auto lock = hold_as_instance(*file, std::chrono::milliseconds(0));
    if (lock) {
      held->lock.emplace(std::move(*lock));
      return {};
    }
    if (lock.error().block == InstanceLockBlock::CleanupRuns) {
      return Err{translate(
          "Velorin's clean-up is running on this home: start the session again once it has "
          "finished")};
    }
    if (!held->told) {
      held->told = true;
      print_line(stderr, lock.error().message +
                             "; the session starts without telling a clean-up that it runs");
    }
    return {};
  };
}

}  // namespace

Status<std::string> Composition::attach_headless(Shell& shell) {
  const auto home = home_folder();
  if (!home) return Err{std::string("cannot find the home folder")};
  const auto config = app_config_folder(identifier_);
  if (!config) return Err{std::string("cannot find the config folder")};
  const auto data = app_data_folder(identifier_);
  if (!data) return Err{std::string("cannot find the data folder")};
  attach(shell, new_app_state(*home, *config));
  load_sessions(*data / "sessions");
  if (auto loaded = sessions()) loaded->before_start = instance_lock_for_sessions(identifier_);
  attach_quotas(shell, *data);
  return {};
}

void Composition::attach_quotas(Shell& shell, const std::filesystem::path& data_folder) {
  std::lock_guard lock(mutex_);
  if (!commands_) return;
  auto manager = std::make_shared<QuotaManager>(data_folder, load_quota_history(data_folder));
  // The quota handle keeps its manager alive.
  std::shared_ptr<QuotaApp> app(new QuotaApp{shell, commands_->state, *manager},
                                [manager](QuotaApp* gone) { delete gone; });
  commands_->quotas = app;
  // The refresh after a settings save prints its own failure.
  commands_->refresh_quotas = [app]() -> std::optional<std::string> {
    refresh_quota_once(*app);
    return std::nullopt;
  };
}

SetupOptions Composition::setup_options(Shell& shell, bool hidden) {
  SetupOptions setup;
  setup.identifier = identifier_;
  setup.hidden = hidden;
  setup.register_state = [this, &shell](std::shared_ptr<AppState> made) {
    attach(shell, std::move(made));
  };
  setup.load_quota_state = [this, &shell](const std::filesystem::path& data_folder) {
    attach_quotas(shell, data_folder);
  };
  // The quota monitor is the first of the threads after the scan loops.
  setup.more_threads.insert(setup.more_threads.begin(), [this]() -> Status<std::string> {
    auto ctx = commands();
    if (!ctx || !ctx->quotas) return Err{std::string("the quota state is missing")};
    return spawn_quota_monitor(ctx->quotas);
  });
  setup.load_sessions_state = [this](const std::filesystem::path& folder) {
    load_sessions(folder);
  };
  // The session status thread (after the quota monitor, before the tool
  // and app updates).
  setup.more_threads.push_back([this, &shell]() -> Status<std::string> {
    auto loaded = sessions();
    if (!loaded) return Err{std::string("the sessions state is not loaded")};
    return spawn_session_status_thread(
        loaded, std::chrono::seconds(1),
        [this, &shell](bool sessions_changed) { follow_shared_files(shell, sessions_changed); });
  });
  setup.work.keep_wiring = keep_wiring;
  // The tool-updates thread follows the quota monitor and the session
  // status thread, and comes before the app-update thread.
  setup.more_threads.push_back([this, &shell]() -> Status<std::string> {
    auto state = this->state();
    if (!state) return Err{std::string("the application state is missing")};
    return spawn_tool_updates_thread(shell, std::move(state));
  });
  setup.work.scan = [this](AppState&, bool notify) -> Status<std::string> {
    // The loop starts after setup has registered the state.
    auto scanned = run_scan(*commands(), notify);
    if (!scanned) return Err{scanned.error()};
    return {};
  };
  // The program's own update is checked last, and only under the release
  // identifier (the starter does nothing under any other).
  setup.more_threads.push_back([this, &shell]() -> Status<std::string> {
    return spawn_app_update_thread(shell, app_updates_,
                                   build_updater_settings(identifier_, version_, update_channel_));
  });
  return setup;
}

void Composition::follow_shared_files(Shell& shell, bool sessions_changed) {
  if (sessions_changed) (void)emit_event(shell, Event::SessionsChanged);
  auto state = this->state();
  if (!state) return;
  const Language language = settings_snapshot(*state).language;
  if (auto followed = follow_settings_file(*state)) {
    shell.apply_window_theme(followed->theme);
    if (followed->language != language) shell.refresh_tray();
    (void)emit_event(shell, Event::SettingsChanged, *followed);
  }
}

bool Composition::dispatch(CommandRequest request) {
  auto ctx = commands();
  if (!ctx) return false;
  return dispatch_command(*ctx, std::move(request));
}

CommandHandler Composition::command_handler() {
  return [this](CommandRequest request) { return dispatch(std::move(request)); };
}

void Composition::scan_now() {
  if (auto state = this->state()) wake_scan_loop(*state, 0);
}

std::shared_ptr<AppState> Composition::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<SessionsState> Composition::sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::shared_ptr<CommandContext> Composition::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

}  // namespace velorin
