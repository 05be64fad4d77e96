#pragma once

// The live state of running sessions: the status reports OMP writes, the
// transcripts Claude Code and Codex write, the end of a session's terminal,
// and the sessions as the front end sees them.

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/sessions_db.h"
#include "sessions/live_session.h"
#include "sessions/session_store.h"
#include "sessions/transcripts.h"

namespace velorin {

// The most of a status file that is read.
inline constexpr std::size_t kStatusFileMaxBytes = 1024 * 1024;

// A report counts as current while it is at most this old (and not dated
// in the future).
inline constexpr std::chrono::seconds kStatusFreshness{5};

// The state an OMP status file reports now: Unknown for a missing,
// unreadable or invalid file and for a report that is not current.
SessionState omp_status_state(const std::filesystem::path& status_file,
                              std::chrono::system_clock::time_point now);

// Reads the state of one running session into its entry and takes what it
// learned (session id, transcript, title, folder, time) over into the
// record. Returns whether the record changed. `claimed` holds the session
// ids other records already own, which a Codex search never takes.
bool read_session_status(SessionRecord& record, LiveSession& entry, const TranscriptRoots& roots,
                         const std::set<std::string>& claimed,
                         std::chrono::system_clock::time_point now);

// Reads the status of every running session that has a record; a record
// that changed is marked unsaved. The caller holds the store lock.
void refresh_session_statuses(SessionStore& store, std::chrono::system_clock::time_point now =
                                                       std::chrono::system_clock::now());

// Records the end of a session's terminal, under the store lock it takes
// itself: drops the live entry, reads the session's status a last time,
// keeps its last activity time in the record and saves, then deletes the
// status file. Failures are printed to standard error.
void remove_status_file(
    SharedSessionStore& shared, std::string_view session_id,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace velorin
