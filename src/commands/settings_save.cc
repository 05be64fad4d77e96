/*
 * Saves the Settings, then compares what was stored with a copy taken beforehand to decide which
 * parts of the running program to update.
 */
#include "commands/settings_save.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "base/diagnostics.h"
#include "core/app_state.h"

namespace velorin {

Result<Settings, std::string> save_settings_command(CommandContext& ctx, Settings settings,
                                                    std::optional<Settings> base) {
  // Must come before the store, which replaces the held Settings and with them the old values
  // compared below.
  const Settings before = settings_snapshot(ctx.state);
  auto stored = store_settings(ctx.state, std::move(settings), std::move(base));
  if (!stored) return Err{stored.error()};

  ctx.shell.apply_window_theme(stored->theme);
  if (stored->language != before.language) ctx.shell.refresh_tray();

  if (stored->hidden_providers != before.hidden_providers && ctx.refresh_quotas) {
    // The refresh runs the providers' tools; the command answers at once.
    auto refresh = ctx.refresh_quotas;
    try {
      // The thread has its own copy of the callable because, once detached, it can outlive this
      // call. An exception leaving it would end the process, so the inner handlers catch
      // everything; the outer one covers a thread that fails to start.
      std::thread([refresh] {
        try {
          if (auto error = refresh()) print_line(stderr, "quota refresh failed: " + *error);
        } catch (const std::exception& e) {
          print_line(stderr, std::string("quota refresh failed: ") + e.what());
        } catch (...) {
          print_line(stderr, "quota refresh failed");
        }
      }).detach();
    } catch (const std::exception& e) {
      // The Settings are stored; only the refresh is lost.
      print_line(stderr, std::string("quota refresh failed: ") + e.what());
    }
  }
  return std::move(*stored);
}

}  // namespace velorin
