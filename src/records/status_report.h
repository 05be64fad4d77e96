#pragma once

// The status file a running session writes and rewrites (named by
// VELORIN_STATUS_FILE in its environment). The program only reads it.

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/result.h"
#include "records/sessions_db.h"

namespace velorin {

struct StatusReport {
  SessionState state = SessionState::Unknown;
  std::optional<std::string> session_id;
  std::optional<std::string> session_file;
  std::optional<std::string> title;
  std::string cwd;
  // RFC 3339 with its offset; taken as any text here.
  std::string updated_at;

  bool operator==(const StatusReport&) const = default;
};

json::Outcome decode(const json::Value& v, StatusReport& out, const json::Context& ctx);

// What the reader accepts as the report's working folder. A report comes
// from a process the user runs, so its reader may insist on an absolute cwd
// before taking it over into a session.
enum class StatusCwd { Any, Absolute };

// Decodes the bytes of a status file. With StatusCwd::Absolute a report
// whose cwd is not an absolute path is refused as well.
Result<StatusReport, json::Error> decode_status_report(std::string_view bytes,
                                                       StatusCwd cwd_rule = StatusCwd::Any);

}  // namespace velorin
