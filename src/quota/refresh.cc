#include "quota/refresh.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "base/json/json.h"
#include "platform/allocator.h"
#include "platform/folders.h"
#include "platform/login_path.h"
#include "quota/claude_quota.h"
#include "quota/codex_quota.h"
#include "quota/notifications.h"

namespace velorin {
namespace {

enum class ProviderState { Hidden, Missing, Found };

struct ProviderOutcome {
  std::string_view provider;
  ProviderState state = ProviderState::Hidden;
  std::optional<QuotaReadResult> reading;  // set when the tool was run
};

bool holds(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Adds one provider's part of the new state and returns its error text.
std::optional<std::string> merge_provider(const ProviderOutcome& outcome,
                                          const QuotaSnapshot& previous,
                                          std::vector<QuotaWindow>& windows,
                                          std::vector<QuotaAccount>& accounts,
                                          std::vector<QuotaWindow>& fresh) {
  if (!outcome.reading) return std::nullopt;
  const QuotaReadResult& reading = *outcome.reading;
  if (!reading) {
    // A failed reading keeps what the last good one found.
    for (const QuotaWindow& w : previous.windows)
      if (w.provider == outcome.provider) windows.push_back(w);
    for (const QuotaAccount& a : previous.accounts)
      if (a.provider == outcome.provider) accounts.push_back(a);
    return reading.error();
  }
  for (const QuotaWindow& w : reading->windows) {
    windows.push_back(w);
    fresh.push_back(w);
  }
  if (reading->account) accounts.push_back(*reading->account);
  return std::nullopt;
}

const QuotaWindow* find_window(const std::vector<QuotaWindow>& windows, const QuotaWindow& like) {
  for (const QuotaWindow& w : windows)
    if (w.provider == like.provider && w.id == like.id) return &w;
  return nullptr;
}

}  // namespace

QuotaSources default_quota_sources() {
  QuotaSources sources;
  sources.home = [] { return home_folder(); };
  sources.find_tool = [](std::string_view name, const std::filesystem::path& home) {
    return find_tool(name, home);
  };
  sources.read_codex = [] { return read_codex_quota(); };
  sources.read_claude = [] { return read_claude_quota(); };
  sources.now = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  };
  return sources;
}

Result<QuotaSnapshot, std::string> refresh_quota(QuotaApp& app, bool notify_user) {
  // A reading parses ~/.claude.json, which can be tens of MB.
  const ReturnFreedMemoryAtEnd give_back;
  std::lock_guard refresh_guard(app.quotas.refresh_lock());

  const std::vector<std::string> hidden = settings_snapshot(app.state).hidden_providers;
  const auto home = app.sources.home();
  if (!home) return Err{translate("Cannot find the home directory")};

  ProviderOutcome codex{kCodexProvider, ProviderState::Hidden, std::nullopt};
  ProviderOutcome claude{kClaudeProvider, ProviderState::Hidden, std::nullopt};
  for (ProviderOutcome* outcome : {&codex, &claude}) {
    if (holds(hidden, outcome->provider)) {
      outcome->state = ProviderState::Hidden;
    } else if (app.sources.find_tool(outcome->provider, *home)) {
      outcome->state = ProviderState::Found;
    } else {
      outcome->state = ProviderState::Missing;
    }
  }
  // One after the other, holding only the refresh lock, so the snapshot
  // command answers at once meanwhile.
  if (codex.state == ProviderState::Found) codex.reading = app.sources.read_codex();
  if (claude.state == ProviderState::Found) claude.reading = app.sources.read_claude();

  std::vector<std::string> missing;
  for (const ProviderOutcome* outcome : {&codex, &claude})
    if (outcome->state == ProviderState::Missing) missing.emplace_back(outcome->provider);

  const std::int64_t now = app.sources.now();

  // Posted once the state lock is free: showing one can wait for the
  // window's thread, which takes that lock to answer the page's snapshot.
  std::vector<AppNotification> posts;
  // The history's lock before the state lock: a wait for another process
  // holding it keeps the page's snapshot waiting on neither.
  auto history_change = RecordFileChange::begin(quota_history_path(app.quotas.data_folder()));
  QuotaSnapshot result = app.quotas.with_state([&](QuotaSnapshot& state) {
    const QuotaSnapshot& previous = state;
    std::vector<QuotaWindow> windows;
    std::vector<QuotaAccount> accounts;
    std::vector<QuotaWindow> fresh;
    auto codex_error = merge_provider(codex, previous, windows, accounts, fresh);
    auto claude_error = merge_provider(claude, previous, windows, accounts, fresh);

    record_quota_readings(state, app.quotas.data_folder(), std::move(history_change), fresh, now);

    if (notify_user) {
      for (const QuotaWindow& window : windows) {
        if (find_window(fresh, window) == nullptr) continue;
        const QuotaWindow* before = find_window(previous.windows, window);
        if (before == nullptr) continue;
        if (auto notification = quota_notification(*before, window)) {
          posts.push_back(std::move(*notification));
        }
      }
    }

    state.windows = std::move(windows);
    state.accounts = std::move(accounts);
    state.missing = std::move(missing);
    state.codex_error = std::move(codex_error);
    state.claude_error = std::move(claude_error);
    state.refreshed_at = now;
    return state;
  });
  for (const AppNotification& notification : posts) notify(app.shell, app.state, notification);

  // The page may not be listening; the snapshot is kept either way.
  app.shell.emit(kQuotaUpdatedEvent, json::encode_compact(result));
  return result;
}

}  // namespace velorin
