/*
 * Runs the Claude Code command line tool, picks the usage report out of its line-by-line JSON
 * output and turns each limit into a quota window. read_claude_quota drives it all: it finds the
 * tool, runs it, hands the output to parse_claude_usage and then reads the account from the home
 * folder. The lookup helpers return null for whatever is missing, so optional fields can be read
 * in chains, while a missing or malformed required field ends the whole reading with one
 * translated text.
 */
#include "quota/claude_quota.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/os_error.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"
#include "base/text.h"
#include "platform/folders.h"
#include "platform/login_path.h"
#include "platform/proc.h"

namespace velorin {
namespace {

// Both are in minutes: 5 × 60 = 300 and 7 × 24 × 60 = 10,080.
constexpr std::uint64_t kSessionMinutes = 300;
constexpr std::uint64_t kWeekMinutes = 10'080;

// Null in gives null out, so lookups can be nested: a missing or non-object step anywhere makes
// the whole chain null without a check at each level.
const json::Value* member(const json::Value* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  return v->find(key);
}

const std::string* text_member(const json::Value* v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m != nullptr && m->is_string() ? &m->text() : nullptr;
}

// The usage record: the first line whose object has a non-null
// "usage_report". A line that is not JSON before it fails the search.
Result<json::Value, std::string> find_usage_record(std::string_view output) {
  for (std::string_view line : text_lines(output)) {
    const ParseShare memory = reserve_parse_memory(line.size());
    auto record = json::parse(line, {memory.limit(), {}});
    if (!record) return Err{translate("Invalid Claude Code usage response")};
    const json::Value* report = member(&*record, "usage_report");
    if (report != nullptr && !report->is_null()) return std::move(*record);
  }
  return Err{translate(
      "Claude Code did not return a structured usage report. Sign in with a subscription and "
      "update Claude Code.")};
}

// Whether a content text of the record says the figures are stale.
bool shows_last_known_usage(const json::Value& record) {
  const json::Value* content = member(member(&record, "message"), "content");
  if (content == nullptr || !content->is_array()) return false;
  return std::any_of(content->items().begin(), content->items().end(), [](const json::Value& e) {
    const std::string* text = text_member(&e, "text");
    return text != nullptr && lower_unicode(*text).find("last-known usage") != std::string::npos;
  });
}

Result<QuotaWindow, std::string> window_of(const json::Value& limit) {
  const std::string* kind = text_member(&limit, "kind");
  if (kind == nullptr) return Err{translate("Claude Code returned a window without a kind")};
  const std::string* group = text_member(&limit, "group");
  if (group == nullptr) return Err{translate("Claude Code returned a window without a group")};
  const json::Value* percent = member(&limit, "percent");
  // Written as a negated comparison so that NaN is refused too; 0 and 100 themselves are accepted.
  if (percent == nullptr || !percent->is_number() || !(percent->as_double() >= 0) ||
      percent->as_double() > 100) {
    return Err{translate("Claude Code returned invalid quota usage")};
  }
  std::optional<std::int64_t> resets_at;
  // A missing or null reset time leaves the field empty, but one that is present must be an RFC
  // 3339 text, or the window is refused.
  if (const json::Value* reset = member(&limit, "resets_at"); reset && !reset->is_null()) {
    auto instant = reset->is_string() ? parse_rfc3339(reset->text()) : std::nullopt;
    if (!instant) return Err{translate("Claude Code returned an invalid reset time")};
    resets_at =
        std::chrono::duration_cast<std::chrono::seconds>(instant->time_since_epoch()).count();
  }

  // Model A with surface B gives "A / B", one alone gives just its name, and neither gives an
  // empty text, which the label choice below depends on.
  const json::Value* scope = member(&limit, "scope");
  const std::string* model = text_member(member(scope, "model"), "display_name");
  const std::string* surface = text_member(member(scope, "surface"), "display_name");
  std::string scope_text;
  if (model != nullptr) scope_text = *model;
  if (model != nullptr && surface != nullptr) scope_text += " / ";
  if (surface != nullptr) scope_text += *surface;

  QuotaWindow window;
  window.provider = kClaudeProvider;
  // parse_claude_usage tells windows apart by this id. The scope is part of it, so two limits of
  // one kind and group stay distinct when their scopes differ; without a scope the id just ends in
  // a colon.
  window.id = *kind + ":" + *group + ":" + scope_text;
  window.used_percent = percent->as_double();
  window.resets_at = resets_at;
  // The order matters: an empty scope is caught before the scoped labels, so they never end in a
  // bare separator. A weekly_scoped limit without a scope is thus labelled "weekly scoped".
  if (*kind == "session") {
    window.label = translate("5-hour");
    window.duration_minutes = kSessionMinutes;
  } else if (*kind == "weekly_all") {
    window.label = translate("Weekly");
    window.duration_minutes = kWeekMinutes;
  } else if (scope_text.empty()) {
    window.label = *kind;
    std::replace(window.label.begin(), window.label.end(), '_', ' ');
  } else if (*kind == "weekly_scoped") {
    window.label = translate("Weekly · {}", scope_text);
  } else {
    window.label = *kind + " · " + scope_text;
  }
  // Set apart from the labels because a weekly_scoped limit can take either of two branches above;
  // kinds not named here are given no duration.
  if (*kind == "weekly_scoped") window.duration_minutes = kWeekMinutes;
  return window;
}

}  // namespace

std::vector<std::string> claude_usage_arguments() {
  return {"-p",
          "/usage",
          "--output-format",
          "stream-json",
          "--verbose",
          "--no-session-persistence",
          "--setting-sources",
          ""};
}

Result<std::vector<QuotaWindow>, std::string> parse_claude_usage(std::string_view output) {
  auto record = find_usage_record(output);
  if (!record) return Err{std::move(record.error())};
  // Checked before the limits, since a stale report may still hold figures that would otherwise
  // pass as current.
  if (shows_last_known_usage(*record)) {
    return Err{translate(
        "Claude Code is showing last-known usage because its usage request failed. Try again "
        "later.")};
  }
  const json::Value* limits =
      member(member(member(&*record, "usage_report"), "rate_limits"), "limits");
  if (limits == nullptr || !limits->is_array()) {
    return Err{
        translate("Claude Code returned no current limits. Anthropic's usage service is probably "
                  "rate-limiting this account; Velorin tries again every 5 minutes.")};
  }
  // One bad or repeated limit fails the whole reading, so the caller never gets a partial list; an
  // empty limits list is a success with no windows.
  std::vector<QuotaWindow> windows;
  for (const json::Value& limit : limits->items()) {
    auto window = window_of(limit);
    if (!window) return Err{std::move(window.error())};
    const bool repeated = std::any_of(windows.begin(), windows.end(),
                                      [&](const QuotaWindow& w) { return w.id == window->id; });
    if (repeated) return Err{translate("Claude Code returned duplicate quota windows")};
    windows.push_back(std::move(*window));
  }
  return windows;
}

Result<std::optional<QuotaAccount>, std::string> read_claude_account(
    const std::filesystem::path& home) {
  const std::filesystem::path path = home / ".claude.json";
  auto bytes = read_quota_file(path, kClaudeStateFileLimit);
  if (!bytes) {
    // Only ENOENT means there is no account; another failure is reported, so that an unreadable
    // file is not mistaken for a missing one.
    if (bytes.error().kind == FileReadErrorKind::NotFound && bytes.error().os_code == ENOENT) {
      return std::optional<QuotaAccount>();
    }
    return Err{translate("Cannot read {}: {}", path, bytes.error().message())};
  }
  // Claude Code keeps its history in this file: only the account is kept.
  const ParseShare memory = reserve_parse_memory(bytes->size());
  auto document = json::parse(*bytes, {memory.limit(), {"oauthAccount"}});
  if (!document) {
    // Too large and malformed both arrive as a parse error, so the message is compared to tell
    // which text to show.
    if (document.error().message == json::kTooLargeMessage) {
      return Err{translate("Cannot read {}: {}", path, parse_limit_text(memory.limit()))};
    }
    return Err{translate("{} is not valid JSON", path)};
  }
  const json::Value* oauth = member(&*document, "oauthAccount");
  if (oauth == nullptr || !oauth->is_object()) return std::optional<QuotaAccount>();
  QuotaAccount account;
  account.provider = kClaudeProvider;
  if (const std::string* email = text_member(oauth, "emailAddress")) account.email = *email;
  if (const std::string* plan = text_member(oauth, "organizationType")) account.plan = *plan;
  return std::optional<QuotaAccount>(std::move(account));
}

QuotaReadResult read_claude_quota(std::chrono::milliseconds timeout) {
  const auto home = home_folder();
  if (!home) return Err{translate("Cannot find the home directory")};
  const auto program = find_tool("claude", *home);
  if (!program) return Err{translate("Claude Code is not installed or cannot be found")};
  auto path_value = tool_path(*program);
  if (!path_value) return Err{translate("Cannot construct Claude Code executable PATH")};

  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  auto run = run_with_timeout(program->string(), claude_usage_arguments(), temp,
                              {{"PATH", lossy_utf8(*path_value)}}, timeout);
  if (!run) return Err{translate("Cannot check Claude Code usage: {}", run.error())};
  if (run->code != 0) {
    return Err{
        translate("Claude Code could not retrieve usage. Check that it is signed in to your "
                  "subscription.")};
  }
  auto windows = parse_claude_usage(run->stdout_text);
  if (!windows) return Err{std::move(windows.error())};
  // The account is read last, and a failure there drops the windows already parsed: the reading is
  // whole or an error.
  auto account = read_claude_account(*home);
  if (!account) return Err{std::move(account.error())};
  return QuotaReading{std::move(*windows), std::move(*account)};
}

}  // namespace velorin
