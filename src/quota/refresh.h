#pragma once

// One quota refresh: reads both providers' limits, merges them into
// `QuotaManager`, extends and saves the history, posts the quota
// notifications and pushes the new snapshot to the page ("quota-updated").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/app_state.h"
#include "core/shell.h"
#include "quota/quota.h"

namespace velorin {

inline constexpr std::string_view kQuotaUpdatedEvent = "quota-updated";

// How a refresh reaches the machine. The program uses the real tool search,
// readers and clock; tests put their own in.
struct QuotaSources {
  std::function<std::optional<std::filesystem::path>()> home;
  std::function<std::optional<std::filesystem::path>(std::string_view name,
                                                     const std::filesystem::path& home)>
      find_tool;
  std::function<QuotaReadResult()> read_codex;
  std::function<QuotaReadResult()> read_claude;
  std::function<std::int64_t()> now;  // Unix seconds
};
QuotaSources default_quota_sources();

// What a refresh works on: the desktop (notifications and events), the
// application state (the Settings) and the quota state.
struct QuotaApp {
  Shell& shell;
  AppState& state;
  QuotaManager& quotas;
  QuotaSources sources = default_quota_sources();
};

// Refreshes run one at a time; a second caller waits for the running one and
// then reads afresh. With `notify` false no notification is posted. Returns
// the new snapshot, or the translated error when there is no home folder
// (then nothing changes and no event is sent).
Result<QuotaSnapshot, std::string> refresh_quota(QuotaApp& app, bool notify);

}  // namespace velorin
