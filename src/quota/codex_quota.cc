/*
 * Starts the Codex app-server as a child process, asks it for rate limits and account over its
 * pipes, one JSON message per line, and turns the two replies into quota windows and an account.
 * read_codex_quota hands both pipes to a worker thread, which runs the exchange and passes its
 * outcome back through a promise. Both threads work to one deadline, and the child is killed and
 * the worker joined before the replies are turned into windows. Requests go out in a fixed order,
 * and replies are matched by id. A failure at any step ends the reading with one translated text.
 */
#include "quota/codex_quota.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <limits>
#include <system_error>
#include <thread>

#include "base/i18n.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"
#include "base/text.h"
#include "build_config.h"
#include "platform/folders.h"
#include "platform/login_path.h"

namespace velorin {
namespace {

using Clock = std::chrono::steady_clock;
using RpcOutcome = Result<CodexRpcResults, std::string>;

constexpr std::uint64_t kWeek = 10'080;
constexpr std::uint64_t kDay = 1'440;
constexpr std::uint64_t kHour = 60;

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> signed_integer(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  switch (v.number_kind()) {
    case json::Value::NumberKind::Signed:
      return v.as_i64();
    case json::Value::NumberKind::Unsigned:
      // Compared as unsigned, before the cast: 9,223,372,036,854,775,807 still fits, while one
      // more would come out negative.
      if (v.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(v.as_u64());
    case json::Value::NumberKind::Float:
      break;
  }
  return std::nullopt;
}

// Goes by the kind the parser gave, not by the sign, so a number held as Signed is refused;
// callers can use as_u64 straight after it.
bool is_unsigned_integer(const json::Value& v) {
  return v.is_number() && v.number_kind() == json::Value::NumberKind::Unsigned;
}

// A missing key, an explicit null and a non-object all come back as null, so callers treat them
// alike.
const json::Value* present(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  return v != nullptr && !v->is_null() ? v : nullptr;
}

// An empty text counts as missing, which lets the id and name of a bucket fall back to the next
// choice.
const std::string* non_empty_text(const json::Value& object, std::string_view key) {
  const json::Value* v = present(object, key);
  return v != nullptr && v->is_string() && !v->text().empty() ? &v->text() : nullptr;
}

// Uses the largest unit that divides the minutes exactly: 20,160 is 2 weeks, 300 is 5 hours, and
// 90 stays 90 min. Zero is a multiple of everything, so without the checks it would read as 0
// weeks.
std::string duration_text(std::uint64_t minutes) {
  if (minutes != 0 && minutes % kWeek == 0) {
    return minutes == kWeek ? translate("1 week") : translate("{} weeks", minutes / kWeek);
  }
  if (minutes != 0 && minutes % kDay == 0) {
    return minutes == kDay ? translate("1 day") : translate("{} days", minutes / kDay);
  }
  if (minutes != 0 && minutes % kHour == 0) {
    return minutes == kHour ? translate("1 hour") : translate("{} hours", minutes / kHour);
  }
  return translate("{} min", minutes);
}

// The duration a bucket's window states, when it states a usable one; used
// to tell two windows of the same length apart.
std::optional<std::uint64_t> noted_duration(const json::Value& bucket, std::string_view name) {
  // A malformed window or duration gives none here rather than an error; the loop in
  // add_bucket_windows reports it when it reaches that window.
  const json::Value* window = present(bucket, name);
  if (window == nullptr || !window->is_object()) return std::nullopt;
  const json::Value* minutes = window->find("windowDurationMins");
  if (minutes == nullptr || !is_unsigned_integer(*minutes)) return std::nullopt;
  return minutes->as_u64();
}

// Adds up to two windows, primary first. The id falls back from limitId to the bucket's key, and
// the name from limitName to that id. On an error, windows already added stay in the list, so the
// caller must drop it.
Status<std::string> add_bucket_windows(const std::string& key, const json::Value& bucket,
                                       std::vector<QuotaWindow>& windows) {
  if (!bucket.is_object()) return Err{translate("Invalid Codex rate limit bucket")};
  const std::string* id_text = non_empty_text(bucket, "limitId");
  const std::string limit_id = id_text != nullptr ? *id_text : key;
  const std::string* name_text = non_empty_text(bucket, "limitName");
  const std::string limit_name = name_text != nullptr ? *name_text : limit_id;
  const std::optional<std::uint64_t> noted[2] = {noted_duration(bucket, "primary"),
                                                 noted_duration(bucket, "secondary")};
  const std::string_view names[2] = {"primary", "secondary"};

  for (int i = 0; i < 2; ++i) {
    const json::Value* window = present(bucket, names[i]);
    if (window == nullptr) continue;
    if (!window->is_object()) return Err{translate("Invalid Codex rate limit window")};
    const json::Value* used = window->find("usedPercent");
    if (used == nullptr || !used->is_number()) {
      return Err{translate("Codex rate limit window has no valid usage")};
    }
    std::optional<std::uint64_t> duration;
    if (const json::Value* minutes = present(*window, "windowDurationMins")) {
      if (!is_unsigned_integer(*minutes)) {
        return Err{translate("Invalid Codex rate limit duration")};
      }
      duration = minutes->as_u64();
    }
    std::optional<std::int64_t> resets_at;
    if (const json::Value* reset = present(*window, "resetsAt")) {
      resets_at = signed_integer(*reset);
      if (!resets_at) return Err{translate("Invalid Codex rate limit reset time")};
    }

    std::string part;
    std::string text;
    // Durations of 300 and 10,080 under limit id x give the ids x:300m and x:10080m; if both were
    // 300 they would clash, so they become x:300m-primary and x:300m-secondary. Since duration is
    // set here, a sibling without one never matches.
    if (duration) {
      part = std::to_string(*duration) + "m";
      if (noted[1 - i] == duration) part += "-" + std::string(names[i]);
      text = duration_text(*duration);
    } else {
      part = names[i];
      text = names[i];
    }
    windows.push_back(QuotaWindow{std::string(kCodexProvider), limit_id + ":" + part,
                                  limit_name + " · " + text, used->as_double(), resets_at,
                                  duration});
  }
  return {};
}

// Runs the conversation and hands its outcome to the waiting reader; once
// the reader has stopped waiting, the outcome is dropped.
void codex_rpc_thread(PipeEnd stdin_pipe, PipeEnd stdout_pipe, Clock::time_point deadline,
                      std::promise<RpcOutcome> sender) {
  // An exception leaving a thread's function would end the program. Swallowed here, it leaves the
  // promise to be destroyed unset, and receiver.get() in read_codex_quota then throws
  // future_error.
  try {
    sender.set_value(exchange_codex_rpc(std::move(stdin_pipe), std::move(stdout_pipe), deadline));
  } catch (...) {
    // The reader sees a sender gone without a message.
  }
}

}  // namespace

std::vector<std::string> codex_app_server_arguments() {
  return {"-c",        "approval_policy=never",
          "-c",        "features.plugins=false",
          "-s",        "read-only",
          "-a",        "never",
          "app-server"};
}

// exchange_codex_rpc sends these by position and waits for ids 1, 2 and 3, so a change to the
// order or the ids must be made there too. The second message has no id because it is a
// notification, which gets no reply. Each ends in a newline, which marks the end of a message.
std::vector<std::string> codex_rpc_messages() {
  return {
      std::string(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"velorin",)"
                  R"("title":"Velorin","version":")") +
          VELORIN_BUILD_VERSION + "\"}}}\n",
      "{\"method\":\"initialized\",\"params\":{}}\n",
      "{\"id\":2,\"method\":\"account/rateLimits/read\"}\n",
      "{\"id\":3,\"method\":\"account/read\",\"params\":{}}\n",
  };
}

Status<std::string> write_rpc_request(int stdin_fd, const std::string& message,
                                      Clock::time_point deadline) {
  if (!write_to_pipe(stdin_fd, message, deadline)) {
    return Err{translate("Cannot write to Codex app-server")};
  }
  return {};
}

// Reads lines until the reply to request `id` arrives, skipping notifications and replies to other
// ids. The deadline is a fixed point in time, so skipped lines do not extend the wait.
Result<json::Value, std::string> read_rpc_response(PipeLineReader& reader, std::uint64_t id,
                                                   Clock::time_point deadline) {
  std::string line;
  for (;;) {
    line.clear();
    // One byte over the limit tells an oversized line from one that fits.
    if (auto read = reader.read_line(line, kCodexMaxLineBytes + 1, deadline); !read) {
      if (read.error() == ETIMEDOUT) return Err{translate("Codex app-server timed out")};
      return Err{translate("Cannot read Codex app-server response")};
    }
    // Only the end of the output leaves the text empty; a blank line would still hold its newline.
    if (line.empty()) return Err{translate("Codex app-server closed before responding")};
    // The newline counts towards the limit. A last line cut off by the end of the output is
    // refused here too, as it lacks one.
    if (line.size() > kCodexMaxLineBytes || line.back() != '\n') {
      return Err{translate("Invalid or oversized Codex app-server response")};
    }
    const ParseShare memory = reserve_parse_memory(line.size());
    auto document = json::parse(line, {memory.limit(), {}});
    if (!document) return Err{translate("Invalid Codex app-server JSON")};
    const json::Value* got = document->is_object() ? document->find("id") : nullptr;
    if (got == nullptr || !is_unsigned_integer(*got) || got->as_u64() != id) continue;
    if (const json::Value* error = present(*document, "error")) {
      const json::Value* code = error->is_object() ? error->find("code") : nullptr;
      if (auto number = code != nullptr ? signed_integer(*code) : std::nullopt) {
        return Err{translate("Codex app-server request failed (code {})", *number)};
      }
      return Err{translate("Codex app-server request failed")};
    }
    // Looked up with find, not present, so a null result is still a reply: parse_codex_rate_limits
    // refuses it, while parse_codex_account takes it as no account.
    const json::Value* result = document->find("result");
    if (result == nullptr) return Err{translate("Codex app-server response has no result")};
    return *result;
  }
}

Result<CodexRpcResults, std::string> exchange_codex_rpc(PipeEnd stdin_pipe, PipeEnd stdout_pipe,
                                                        Clock::time_point deadline) {
  const std::vector<std::string> messages = codex_rpc_messages();
  PipeLineReader reader(stdout_pipe.get(), kCodexReadBuffer);
  if (auto sent = write_rpc_request(stdin_pipe.get(), messages[0], deadline); !sent) {
    return Err{sent.error()};
  }
  // The reply to initialize must arrive before anything else is sent; only its success matters,
  // and its content is not used.
  if (auto initialized = read_rpc_response(reader, 1, deadline); !initialized) {
    return Err{std::move(initialized.error())};
  }
  for (std::size_t i : {1, 2}) {
    if (auto sent = write_rpc_request(stdin_pipe.get(), messages[i], deadline); !sent) {
      return Err{sent.error()};
    }
  }
  auto limits = read_rpc_response(reader, 2, deadline);
  if (!limits) return Err{std::move(limits.error())};
  if (auto sent = write_rpc_request(stdin_pipe.get(), messages[3], deadline); !sent) {
    return Err{sent.error()};
  }
  auto account = read_rpc_response(reader, 3, deadline);
  if (!account) return Err{std::move(account.error())};
  return CodexRpcResults{std::move(*limits), std::move(*account)};
}

Result<std::vector<QuotaWindow>, std::string> parse_codex_rate_limits(const json::Value& result) {
  if (!result.is_object()) return Err{translate("Invalid Codex rate limits response")};
  // Buckets in the order they stand; a key given twice keeps its first
  // place and its last value, as a map read from the text would.
  std::vector<std::pair<std::string, const json::Value*>> buckets;
  const json::Value* by_id = result.find("rateLimitsByLimitId");
  // A filled map by id wins, and rateLimits is then ignored. A missing, null or empty map falls
  // back to the single rateLimits bucket, and any other type is an error. With neither, the result
  // is a success with no windows.
  if (by_id != nullptr && by_id->is_object() && !by_id->members().empty()) {
    for (const json::Member& m : by_id->members()) {
      auto same = std::find_if(buckets.begin(), buckets.end(),
                               [&](const auto& b) { return b.first == m.key; });
      if (same != buckets.end()) {
        // Keys a, b, a with values 1, 2, 3 end as a = 3, then b = 2.
        same->second = &m.value;
      } else {
        buckets.emplace_back(m.key, &m.value);
      }
    }
  } else if (by_id == nullptr || by_id->is_null() || by_id->is_object()) {
    if (const json::Value* single = present(result, "rateLimits")) {
      buckets.emplace_back(std::string(kCodexProvider), single);
    }
  } else {
    return Err{translate("Invalid Codex rate limit buckets")};
  }
  std::vector<QuotaWindow> windows;
  for (const auto& [key, bucket] : buckets) {
    if (auto added = add_bucket_windows(key, *bucket, windows); !added) {
      return Err{added.error()};
    }
  }
  return windows;
}

Result<std::optional<QuotaAccount>, std::string> parse_codex_account(const json::Value& result) {
  const json::Value* account = result.is_object() ? present(result, "account") : nullptr;
  if (account == nullptr) return std::optional<QuotaAccount>();
  if (!account->is_object()) return Err{translate("Invalid Codex account response")};
  QuotaAccount out;
  out.provider = kCodexProvider;
  // Both fields are optional, and null counts as missing, but a value that is not text fails the
  // account.
  for (auto [key, field] : {std::pair{"email", &out.email}, std::pair{"planType", &out.plan}}) {
    const json::Value* v = present(*account, key);
    if (v == nullptr) continue;
    if (!v->is_string()) return Err{translate("Invalid Codex account {}", key)};
    *field = v->text();
  }
  return std::optional<QuotaAccount>(std::move(out));
}

QuotaReadResult read_codex_quota(std::chrono::milliseconds timeout) {
  const auto home = home_folder();
  if (!home) return Err{translate("Cannot find the home directory")};
  const auto program = find_tool("codex", *home);
  if (!program) return Err{translate("Codex CLI not found")};
  auto path_value = tool_path(*program);
  if (!path_value) return Err{translate("Cannot construct Codex executable PATH")};

  auto child = start_piped_child(*program, codex_app_server_arguments(),
                                 {{"PATH", lossy_utf8(*path_value)}});
  if (!child) return Err{translate("Cannot start Codex app-server: {}", child.error())};
  PipeEnd stdin_pipe = child->take_stdin();
  if (!stdin_pipe.valid()) return Err{translate("Cannot open Codex app-server stdin")};
  PipeEnd stdout_pipe = child->take_stdout();
  if (!stdout_pipe.valid()) return Err{translate("Cannot open Codex app-server stdout")};

  // The exchange runs on a thread of its own, which alone owns the pipes;
  // this thread waits for its one message at most until the deadline. The
  // exchange stops waiting at the same deadline, so whatever the child (or a
  // descendant holding its pipes) does, the thread ends and can be joined.
  const Clock::time_point deadline = Clock::now() + timeout;
  // Stays empty only when the deadline passes first, which is how a timeout is told from an error
  // below.
  std::optional<RpcOutcome> outcome;
  std::thread exchange;
  {
    std::promise<RpcOutcome> sender;
    // Taken before the promise moves into the thread, since a moved-from promise has no state to
    // give a future for.
    std::future<RpcOutcome> receiver = sender.get_future();
    try {
      exchange = std::thread(codex_rpc_thread, std::move(stdin_pipe), std::move(stdout_pipe),
                             deadline, std::move(sender));
    } catch (const std::system_error&) {
      // Without a thread there is no exchange: the sender is gone unheard.
    }
    if (exchange.joinable() && receiver.wait_until(deadline) == std::future_status::ready) {
      try {
        outcome = receiver.get();
      } catch (const std::future_error&) {
        outcome = RpcOutcome(Err{translate("Codex app-server communication failed")});
      }
    } else if (!exchange.joinable()) {
      outcome = RpcOutcome(Err{translate("Codex app-server communication failed")});
    }
  }
  child->kill_and_reap();
  // By now the exchange has delivered its outcome or its deadline has passed, so the join is not a
  // long wait. It cannot be left out: destroying a joinable std::thread ends the program.
  if (exchange.joinable()) exchange.join();

  if (!outcome) return Err{translate("Codex app-server timed out")};
  if (!*outcome) return Err{std::move(outcome->error())};
  auto windows = parse_codex_rate_limits((*outcome)->first);
  if (!windows) return Err{std::move(windows.error())};
  auto account = parse_codex_account((*outcome)->second);
  if (!account) return Err{std::move(account.error())};
  return QuotaReading{std::move(*windows), std::move(*account)};
}

}  // namespace velorin
