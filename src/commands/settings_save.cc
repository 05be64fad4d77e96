#include "commands/settings_save.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "core/app_state.h"

namespace velorin {

Result<Settings, std::string> save_settings_command(CommandContext& ctx, Settings settings) {
  const Settings before = settings_snapshot(ctx.state);
  auto stored = store_settings(ctx.state, std::move(settings));
  if (!stored) return Err{stored.error()};

  ctx.shell.apply_window_theme(stored->theme);
  if (stored->language != before.language) ctx.shell.refresh_tray();

  if (stored->hidden_providers != before.hidden_providers && ctx.refresh_quotas) {
    // The refresh runs the providers' tools; the command answers at once.
    auto refresh = ctx.refresh_quotas;
    try {
      std::thread([refresh] {
        try {
          if (auto error = refresh())
            std::fprintf(stderr, "quota refresh failed: %s\n", error->c_str());
        } catch (const std::exception& e) {
          std::fprintf(stderr, "quota refresh failed: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "quota refresh failed\n");
        }
      }).detach();
    } catch (const std::exception& e) {
      // The Settings are stored; only the refresh is lost.
      std::fprintf(stderr, "quota refresh failed: %s\n", e.what());
    }
  }
  return std::move(*stored);
}

}  // namespace velorin
