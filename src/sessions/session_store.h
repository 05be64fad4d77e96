#pragma once

// The sessions database in memory: the linked projects ("spaces") and the
// session records of <data folder>/sessions/sessions.json, with the live
// entries of the running sessions.
//
// The desktop and any number of velorin-cmd runs share the file. The store
// is a copy of it: every change is made under the file's lock against the
// file as it is then (read again, the one change applied, written back), so
// a change another process made meanwhile is kept, and ids come from the
// file's own counter. A change that no longer applies to the file's content
// (its record was removed meanwhile) fails and writes nothing. Between
// changes the copy follows the file by its stamp.
//
// The file may vanish or be replaced by an older copy while the program
// runs. Ids never repeat across that: none is handed out below the highest
// counter the process has seen, nor below the counter kept beside the file
// ("sessions.json.next-id", the highest "nextId" any process wrote as it
// handed out an id, written under the file's lock before the file). And a running session is never
// taken for another record: when its record vanished it is recorded again
// (`restore_vanished_records`), and when the file holds another session
// under its id, its live entry is dropped (its agent is left to run).
//
// A change never makes the file larger than kSessionsFileLimit, which every
// process reads; a larger file (an older version's, or edited by hand) is
// still read, up to twice that, so that removals can shrink it.
//
// The file is never overwritten with data the program did not understand.
// While it cannot be read or fails a check, the store holds an empty
// database and the error text (the load error): every change replies with
// that text and the file stays as it was, until the file is read valid
// again. A change whose write fails leaves the copy as the file is, so
// memory never holds a change that did not reach the file.
//
// Every operation here expects its caller to hold the store lock
// (SharedSessionStore::lock) for the whole operation, the file write
// included; `save_if_changed` takes it itself.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/repository.h"
#include "platform/record_file.h"
#include "records/host.h"
#include "records/sessions_db.h"
#include "sessions/live_session.h"
#include "sessions/session_activity.h"
#include "sessions/transcripts.h"

namespace velorin {

struct VanishedRecord {
  SessionRecord record;
  std::optional<SpaceRecord> space;
};

// How the last change of the file ended: written (or nothing to write), or
// left undone because another process kept the file's lock, because it
// would have made the file too large, or for any other cause (the file
// unusable, the write failed, the change's own refusal).
enum class ChangeOutcome { Done, LockHeld, TooLarge, Failed };

struct SessionStore {
  // The path of sessions.json.
  std::filesystem::path file;
  TranscriptRoots transcript_roots;
  // Why the file as last read cannot be used; none for a valid or missing
  // file.
  std::optional<std::string> load_error;
  // From a failed save until the next successful one.
  std::optional<std::string> last_save_error;
  // The last save error is another process's lock held past the wait: a
  // later look that finds the lock free ends it.
  bool save_error_is_lock = false;
  // Version, the id counter, the spaces and the session records, as the
  // file held them when it was last read or written.
  Database db;
  // The file's stamp at that read or write.
  FileStamp seen;
  // Grows each time the copy takes over what another process wrote (or a
  // hand edit), so that a follower can tell the page.
  std::uint64_t outside_changes = 0;
  // The live entries of the sessions whose terminal runs, by session id.
  std::map<std::string, LiveSession> running;
  // Sessions whose start or removal is in progress.
  std::set<std::string> changing;
  // The highest id counter the file held while this process followed it,
  // or that this process wrote.
  std::uint64_t highest_next_id = 1;
  // Running sessions whose record vanished from the file, with the record
  // (and its space) as the copy last held them.
  std::map<std::string, VanishedRecord> vanished;
  // Terminals whose session's id names another record in the file now, so
  // their live entries were dropped.
  std::vector<std::string> lost_connections;
  // Terminals whose session's mark another process took (its file deleted
  // under this one and made anew there), so their live entries were dropped.
  std::vector<std::string> taken_over_connections;
  // Grows with every change of the records or of the errors the page is
  // shown (the live entries are compared by `sessions_page_state`).
  std::uint64_t revision = 0;
  // Sessions whose status fields (session id, transcript, title, folder,
  // activity time) changed in memory and are not in the file yet. Every
  // write of the file carries them along.
  std::set<std::string> unsaved;
};

// The store behind its lock, shared by the commands, the session status
// thread and the end step of each session's terminal, with the sessions
// this process runs (under their own lock: the quit asks them).
struct SharedSessionStore {
  std::mutex lock;
  SessionStore store;
  SessionActivity activity;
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

// Reads the file again when its stamp differs from the one last seen, and
// takes its content (or its problem) over; the unsaved status fields stay.
// Returns whether the copy changed.
bool follow_sessions_file(SessionStore& store);

// A change of the database; an error leaves the file as it is.
using DatabaseChange = std::function<Status<std::string>(Database&)>;

// One change under the file's lock: reads the file, applies the unsaved
// status fields and `change` to its content and writes the result (nothing
// when it equals the file's). The copy becomes what the file holds
// afterwards. Fails with the file's problem (the load error's texts), the
// change's own error, or "Cannot save Velorin projects and sessions to {}:
// {}" (which also becomes the last save error).
// The file's lock is waited for at most `lock_bound`; a change that only
// tries it (a zero bound) and finds it held fails without becoming the last
// save error, to come again later.
// How the change ended goes to `outcome` when one is given.
Status<std::string> change_sessions_file(SessionStore& store, const DatabaseChange& change,
                                         std::chrono::milliseconds lock_bound = kLockWaitBound,
                                         ChangeOutcome* outcome = nullptr);

// Writes the unsaved status fields into the file (records another process
// removed meanwhile are left out).
Status<std::string> save_session_statuses(SessionStore& store,
                                          std::chrono::milliseconds lock_bound = kLockWaitBound,
                                          ChangeOutcome* outcome = nullptr);

// What a save did, and how its change of the file ended.
struct SaveResult {
  Status<std::string> status;
  ChangeOutcome outcome = ChangeOutcome::Done;
};

// The same when any are unsaved; takes the lock itself.
SaveResult save_if_changed(SharedSessionStore& shared);

// Adds a space for the folder to the file; the space of the same identity
// (the common git folder when there is one, else the path; letter case
// ignored) when the file links one already, without writing.
Result<SpaceView, std::string> create_space_record(SessionStore& store, const FolderToLink& folder);

// Turns a session's requested folder into the folder it runs in, or a
// message: (the space's common git folder, the space's path, the requested
// folder). `session_folder` of the git helpers is the one the program uses.
using SessionFolderResolver = std::function<Result<std::filesystem::path, std::string>(
    const std::optional<std::filesystem::path>& common_dir, const std::filesystem::path& space_path,
    const std::filesystem::path& requested)>;

// Adds a session record to a space of the file; returns its view. The
// folder is resolved by git before the file's lock is taken; under the lock
// the space must still be where it was ("Project no longer exists").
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

// The same for the shared store, taking its lock itself: git runs with
// neither the store lock nor the file's lock held.
Result<SessionView, std::string> create_session_record(SharedSessionStore& shared,
                                                       std::string_view space_id,
                                                       std::string_view requested_folder,
                                                       Host agent,
                                                       const std::optional<std::string>& prompt,
                                                       const SessionFolderResolver& resolve_folder);

// Removes a space that has no session records in the file.
Status<std::string> unlink_space(SessionStore& store, std::string_view space_id);

// Removes a session record whose terminal has ended from the file. A
// session that another process runs is refused as one this process runs
// is ("Session process has not finished stopping"): its record stays while
// its agent runs; one that another removal holds is refused with "Another
// removal of this session is under way". The session's mark is taken
// without waiting for a holder and held through the change, so no start can
// begin until the record is gone; its file is deleted with the record.
Status<std::string> remove_session_record(SessionStore& store, std::string_view session_id);

// Whether two records are one session: a record made later under the same
// id (the file lost meanwhile) differs in its creation time at least.
bool same_session(const SessionRecord& a, const SessionRecord& b);

// Why a running session's live entry is dropped.
enum class LiveEntryLoss {
  RecordReplaced,  // the file names another session by its id
  TakenOver,       // another process took the session's mark
};

// Drops a running session's live entry (and its vanished record), listing
// its terminal among the lost or the taken-over connections.
void drop_live_entry(SessionStore& store, const std::string& id,
                     LiveEntryLoss loss = LiveEntryLoss::RecordReplaced);

// What makes two spaces one: the common git folder when there is one, else
// the path, letter case ignored; a repository never equals a plain folder.
std::string space_identity(const SpaceRecord& space);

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
