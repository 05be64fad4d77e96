#pragma once

// The sessions database in memory: the linked projects ("spaces") and the
// session records of <data folder>/sessions/sessions.json, with the live
// entries of the running sessions.
//
// The file is never overwritten with data the program did not understand.
// When it cannot be read or fails a check, the store holds an empty
// database and the error text (the load error) for the rest of the run:
// every change and every save replies with that text and the file stays as
// it was. A change whose save fails is undone in memory, its id number
// included, so memory never holds a change that did not reach the file.
//
// Every operation here expects its caller to hold the store lock
// (SharedSessionStore::lock) for the whole operation, the file write
// included; `save_if_changed` takes it itself.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/repository.h"
#include "records/host.h"
#include "records/sessions_db.h"
#include "sessions/live_session.h"
#include "sessions/transcripts.h"

namespace velorin {

struct SessionStore {
  // The path of sessions.json.
  std::filesystem::path file;
  TranscriptRoots transcript_roots;
  // Fixed for the whole run once set by the load.
  std::optional<std::string> load_error;
  // From a failed save until the next successful one.
  std::optional<std::string> last_save_error;
  // Version, the id counter, the spaces and the session records.
  Database db;
  // The live entries of the sessions whose terminal runs, by session id.
  std::map<std::string, LiveSession> running;
  // Sessions whose start or removal is in progress.
  std::set<std::string> changing;
  // The database in memory differs from the file.
  bool changed = false;
};

// The store behind its lock, shared by the commands, the session status
// thread and the end step of each session's terminal.
struct SharedSessionStore {
  std::mutex lock;
  SessionStore store;
};

// <sessions folder>/sessions.json and <sessions folder>/status (where the
// OMP sessions' status files lie).
std::filesystem::path sessions_file_path(const std::filesystem::path& sessions_folder);
std::filesystem::path session_status_folder(const std::filesystem::path& sessions_folder);

// Loads sessions.json from the sessions folder. Never fails: a missing file
// is an empty database, any other problem becomes the load error ("Cannot
// read {}: {}", "Cannot load {}: {}. The file has not been changed.",
// "Invalid {}: {}. The file has not been changed."). The transcript roots
// are computed from `home`.
SessionStore load_session_store(const std::filesystem::path& sessions_folder,
                                const std::optional<std::filesystem::path>& home);

// The load error, else the last save error, else none.
std::optional<std::string> store_error(const SessionStore& store);

// Writes the database through the atomic write. Refuses with the load error
// without touching the file. A failure ("Cannot save Velorin projects and
// sessions to {}: {}") becomes the last save error and leaves the changed
// flag set, so the status thread tries again.
Status<std::string> save_sessions_store(SessionStore& store);

// Saves only when the changed flag is set; takes the lock itself.
Status<std::string> save_if_changed(SharedSessionStore& shared);

// Adds a space for the folder and saves; the space of the same identity
// (the common git folder when there is one, else the path; letter case
// ignored) when one is linked already, without saving.
Result<SpaceView, std::string> create_space_record(SessionStore& store, const FolderToLink& folder);

// Turns a session's requested folder into the folder it runs in, or a
// message: (the space's common git folder, the space's path, the requested
// folder). `session_folder` of the git helpers is the one the program uses.
using SessionFolderResolver = std::function<Result<std::filesystem::path, std::string>(
    const std::optional<std::filesystem::path>& common_dir, const std::filesystem::path& space_path,
    const std::filesystem::path& requested)>;

// Adds a session record to a space and saves; returns its view. The folder
// is resolved by git (which runs while the caller holds the store lock).
Result<SessionView, std::string> create_session_record(SessionStore& store,
                                                       std::string_view space_id,
                                                       std::string_view requested_folder,
                                                       Host agent,
                                                       const std::optional<std::string>& prompt);

// The same with the folder resolved by `resolve_folder` and the record
// created at `now`.
Result<SessionView, std::string> create_session_record(
    SessionStore& store, std::string_view space_id, std::string_view requested_folder, Host agent,
    const std::optional<std::string>& prompt, const SessionFolderResolver& resolve_folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Removes a space that has no session records, and saves.
Status<std::string> unlink_space(SessionStore& store, std::string_view space_id);

// Removes a session record whose terminal has ended, and saves.
Status<std::string> remove_session_record(SessionStore& store, std::string_view session_id);

// Every space in ascending id order.
std::vector<SpaceView> space_views(const SessionStore& store);

// The session as the front end sees it, with its live entry when it runs.
SessionView session_view(const SessionRecord& record, const LiveSession* entry);

// Every session in ascending id order.
std::vector<SessionView> session_views(const SessionStore& store);

// The title a new session takes from its prompt: for Claude Code and Codex
// the first line that is not blank, trimmed, cut to 60 characters followed
// by "…" when longer; none for OMP and for a blank prompt.
std::optional<std::string> session_title(Host agent, std::string_view prompt);

// A time as this subsystem writes it: UTC, RFC 3339 with "+00:00" and as
// many fractional digits as the value needs (none, 3, 6 or 9).
std::string session_time_text(std::chrono::system_clock::time_point t);

// The number of a record id: the prefix, then an unsigned 64-bit decimal
// number (digits only, optionally after one "+"); none otherwise.
std::optional<std::uint64_t> record_number(std::string_view id, std::string_view prefix);

}  // namespace velorin
