#pragma once

// Reads the Claude Code subscription limits: runs `claude -p /usage` with a
// stream of JSON records as output, finds the usage report among the
// records and turns its limits into windows; the account comes from the
// tool's settings file ~/.claude.json. One call is one complete reading.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quota/quota.h"

namespace velorin {

inline constexpr std::chrono::seconds kClaudeUsageTimeout{45};

// The usage command's arguments; the last one, the value of
// "--setting-sources", is empty so that no settings file can change the run.
std::vector<std::string> claude_usage_arguments();

// The windows of the first record in the tool's output that holds a usage
// report. Lines before that record must all be JSON; lines after it are not
// looked at.
Result<std::vector<QuotaWindow>, std::string> parse_claude_usage(std::string_view output);

// The account in `home`/.claude.json: none when the file does not exist or
// holds no "oauthAccount" object.
Result<std::optional<QuotaAccount>, std::string> read_claude_account(
    const std::filesystem::path& home);

// One reading: find the tool, run it in the temporary folder for at most
// `timeout`, read its windows, then the account. Every failure is one
// translated text.
QuotaReadResult read_claude_quota(std::chrono::milliseconds timeout = kClaudeUsageTimeout);

}  // namespace velorin
