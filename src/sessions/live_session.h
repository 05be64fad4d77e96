#pragma once

// The live entry of a session whose terminal runs, kept in the store's
// running sessions from the terminal's start until its end is recorded.
// Nothing of it is written to sessions.json except through the record.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "records/sessions_db.h"
#include "sessions/session_runner_mark.h"

namespace velorin {

struct LiveSession {
  // The status file the session's OMP writes; none for the other agents.
  std::optional<std::filesystem::path> status_file;
  // The session's terminal connection, once it is registered.
  std::optional<std::string> connection_id;
  // The time of the latest status known (RFC 3339).
  std::optional<std::string> updated_at;
  // When the entry was made; the Codex transcript search looks for files
  // written from shortly before it.
  std::chrono::system_clock::time_point started_at;
  SessionState state = SessionState::Unknown;
  // The session's mark, held while this process runs the session so that
  // another process can tell; let go with the entry.
  std::shared_ptr<SessionRunnerMark> runner_mark;
};

// The entry a start makes: running for Claude Code and Codex (they report
// nothing), unknown for OMP until its first report.
LiveSession new_live_session(Host agent, std::optional<std::filesystem::path> status_file,
                             std::chrono::system_clock::time_point started_at);

}  // namespace velorin
