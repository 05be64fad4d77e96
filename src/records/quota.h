#pragma once

// The quota records: the current limits of each provider with its account,
// one reading of the history, and the snapshot of everything the quota
// subsystem knows, which the page receives whole. All are written as compact
// JSON objects with every key present (an absent value is null).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result.h"

namespace velorin {

// The providers' fixed names, as records, the missing list and the
// hiddenProviders setting carry them.
inline constexpr std::string_view kCodexProvider = "codex";
inline constexpr std::string_view kClaudeProvider = "claude";

// One current limit of a provider. Times are Unix seconds; percentages are
// the share of the limit used.
struct QuotaWindow {
  std::string provider;
  // Identifies the same limit across refreshes together with the provider.
  std::string id;
  std::string label;
  double used_percent = 0;
  std::optional<std::int64_t> resets_at;
  std::optional<std::uint64_t> duration_minutes;

  bool operator==(const QuotaWindow&) const = default;
};

// The signed-in account of a provider.
struct QuotaAccount {
  std::string provider;
  std::optional<std::string> email;
  std::optional<std::string> plan;

  bool operator==(const QuotaAccount&) const = default;
};

// One reading of one window: the element of the quota history.
struct QuotaPoint {
  std::string provider;
  std::string id;
  std::int64_t observed_at = 0;
  double used_percent = 0;
  std::optional<std::int64_t> resets_at;

  bool operator==(const QuotaPoint&) const = default;
};

// Everything the quota subsystem knows: the reply of the quota commands and
// the payload of "quota-updated".
struct QuotaSnapshot {
  std::vector<QuotaWindow> windows;  // Codex's first, then Claude Code's
  std::vector<QuotaAccount> accounts;
  std::vector<QuotaPoint> history;  // observedAt ascending after a refresh
  std::optional<std::string> codex_error;
  std::optional<std::string> claude_error;
  std::vector<std::string> missing;  // providers whose tool was not found
  // While set, quota-history.json is never written again.
  std::optional<std::string> history_error;
  std::optional<std::int64_t> refreshed_at;

  bool operator==(const QuotaSnapshot&) const = default;
};

void write(json::Writer& w, const QuotaWindow& v);
void write(json::Writer& w, const QuotaAccount& v);
void write(json::Writer& w, const QuotaPoint& v);
void write(json::Writer& w, const QuotaSnapshot& v);

// A point from the history file: provider, id, observedAt and usedPercent
// are required, resetsAt may be absent; observedAt and resetsAt must be
// integers; unknown keys are ignored and a repeated key fails.
json::Outcome decode(const json::Value& v, QuotaPoint& out, const json::Context& ctx);

// The text of quota-history.json: one compact array of points.
std::string encode_quota_history(const std::vector<QuotaPoint>& history);
// Decodes that text: one array of points, in order, followed by nothing but
// white space. The error carries its line and column.
Result<std::vector<QuotaPoint>, json::Error> parse_quota_history(std::string_view text);

}  // namespace velorin
