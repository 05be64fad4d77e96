#pragma once

// Reads the Codex subscription limits and account: starts `codex
// app-server`, talks JSON-RPC with it over its standard input and output
// (one JSON document per line), turns the answers into windows and an
// account, and ends the child again. One call is one complete reading.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "base/result.h"
#include "platform/child_pipes.h"
#include "quota/quota.h"

namespace velorin {

inline constexpr std::chrono::seconds kCodexRpcTimeout{15};
// The longest line of app-server output accepted, its line feed included.
inline constexpr std::size_t kCodexMaxLineBytes = 1'048'576;
inline constexpr std::size_t kCodexReadBuffer = 8'192;

// The app-server's arguments: no approvals, no plug-ins, a read-only
// sandbox.
std::vector<std::string> codex_app_server_arguments();

// The four messages of the conversation, each one compact JSON line:
// "initialize" (id 1), the "initialized" notification, then
// "account/rateLimits/read" (id 2) and "account/read" (id 3).
std::vector<std::string> codex_rpc_messages();

// The results of "account/rateLimits/read" and "account/read".
using CodexRpcResults = std::pair<json::Value, json::Value>;

// Writes one message (already a full line) to the app-server's input.
Status<std::string> write_rpc_request(int stdin_fd, const std::string& message,
                                      std::chrono::steady_clock::time_point deadline);

// Reads lines until the response to `id` arrives and returns its "result".
// Notifications and responses to other ids are passed over; an id is only
// matched by the same non-negative JSON integer.
Result<json::Value, std::string> read_rpc_response(PipeLineReader& reader, std::uint64_t id,
                                                   std::chrono::steady_clock::time_point deadline);

// The whole conversation on the two pipes, which it closes when it returns.
// Nothing waits past `deadline`.
Result<CodexRpcResults, std::string> exchange_codex_rpc(
    PipeEnd stdin_pipe, PipeEnd stdout_pipe, std::chrono::steady_clock::time_point deadline);

// The windows of a rate-limits result, bucket by bucket, primary before
// secondary.
Result<std::vector<QuotaWindow>, std::string> parse_codex_rate_limits(const json::Value& result);

// The account of an account result; none when there is no account.
Result<std::optional<QuotaAccount>, std::string> parse_codex_account(const json::Value& result);

// One reading: find the tool, start the app-server, hold the conversation
// for at most `timeout`, then kill and reap the child on every path.
QuotaReadResult read_codex_quota(std::chrono::milliseconds timeout = kCodexRpcTimeout);

}  // namespace velorin
