#pragma once

// Which sessions' agents this process runs, kept apart from the store: a
// change waiting for another process's lock of sessions.json holds the
// store for seconds, and the quit question must not wait behind it.
// Entries come with a session's start and go with its terminal's end (a
// running session whose record was lost stays: its agent still runs).

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "records/sessions_db.h"

namespace velorin {

struct SessionActivity {
  struct Run {
    // The status file the session's OMP writes, read afresh when asked;
    // none for the other agents.
    std::optional<std::filesystem::path> status_file;
    // The state known without a status file.
    SessionState state = SessionState::Unknown;
  };
  // Only held for a moment, never with another lock waited for.
  std::mutex lock;
  std::map<std::string, Run> runs;
};

void note_session_run(SessionActivity& activity, const std::string& id, SessionActivity::Run run);
void note_session_end(SessionActivity& activity, const std::string& id);

}  // namespace velorin
