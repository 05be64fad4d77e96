/*
 * Keeps the live state of running sessions and carries what it learns into their records. OMP
 * sessions are read from the status file they write; the others count as running while they have
 * an entry, and their transcript is searched for until it is known. refresh_session_statuses does
 * this for the running sessions, with the store lock held by its caller, and leaves changed
 * records marked unsaved. remove_status_file takes the lock itself, reads one last time when the
 * terminal ends, and saves.
 */
#include "sessions/session_status.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

#include "base/diagnostics.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/file_read.h"
#include "records/status_report.h"

namespace velorin {
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// The report of an OMP status file; none for a missing, unreadable or
// invalid file. A report whose folder is not absolute is not taken: the
// folder becomes the record's cwd, which later starts run in.
std::optional<StatusReport> read_status_report(const fs::path& file) {
  auto bytes = read_regular_file(file, kStatusFileMaxBytes);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto report = decode_status_report(*bytes, StatusCwd::Absolute);
  if (!report) return std::nullopt;
  return std::move(*report);
}

// Both ends of the range count: at 12:00:10 a report of 12:00:05 is still fresh, while one of
// 12:00:04 is too old and one of 12:00:11 lies in the future. A time that does not parse is never
// fresh.
bool is_fresh(std::string_view updated_at, system_clock::time_point now) {
  auto at = parse_rfc3339(updated_at);
  if (!at) return false;
  auto age = now - *at;
  return age >= system_clock::duration::zero() && age <= kStatusFreshness;
}

}  // namespace

SessionState omp_status_state(const fs::path& status_file, system_clock::time_point now) {
  auto report = read_status_report(status_file);
  if (!report || !is_fresh(report->updated_at, now)) return SessionState::Unknown;
  return report->state;
}

namespace {

bool read_omp_status(SessionRecord& record, LiveSession& entry, system_clock::time_point now) {
  const SessionState old_state = entry.state;
  // Unknown is set first, so a missing, invalid or outdated report leaves no earlier state
  // standing.
  entry.state = SessionState::Unknown;
  if (!entry.status_file) return false;
  auto report = read_status_report(*entry.status_file);
  if (!report) return false;

  // Freshness decides the state alone; an old report still hands its id, transcript, title and
  // folder to the record.
  if (is_fresh(report->updated_at, now)) entry.state = report->state;
  // The report's time is left out of the comparison, so a report rewritten with only a newer time
  // causes no save. That time is kept in the entry and reaches the record when the session ends.
  const bool same = report->session_id == record.session_id &&
                    report->session_file == record.session_file && report->title == record.title &&
                    report->cwd == record.cwd && entry.state == old_state;
  if (!same) {
    record.session_id = report->session_id;
    record.session_file = report->session_file;
    record.title = report->title;
    record.cwd = report->cwd;
    record.updated_at = report->updated_at;
  }
  entry.updated_at = std::move(report->updated_at);
  return !same;
}

bool read_transcript_status(SessionRecord& record, LiveSession& entry, const TranscriptRoots& roots,
                            const std::set<std::string>& claimed, system_clock::time_point now) {
  entry.state = SessionState::Running;
  entry.updated_at = session_time_text(now);
  std::optional<fs::path> found;
  if (record.agent == Host::Claude) {
    // Each search runs only until it succeeds: Claude's needs the id and stops once the file is
    // known, Codex's stops once the id is known. So this returns true just for the pass that finds
    // the transcript.
    if (record.session_id && !record.session_file) {
      found = find_claude_transcript(roots, *record.session_id);
    }
  } else if (!record.session_id) {
    if (auto codex = find_codex_transcript(roots, record.cwd, entry.started_at, claimed, now)) {
      record.session_id = std::move(codex->session_id);
      found = std::move(codex->file);
    }
  }
  if (!found) return false;
  record.session_file = path_text(*found);
  record.updated_at = entry.updated_at;
  return true;
}

// The session ids the records own, leaving out one record's.
std::set<std::string> claimed_session_ids(const SessionStore& store,
                                          std::string_view except_record = {}) {
  std::set<std::string> claimed;
  for (const auto& [id, record] : store.db.sessions) {
    if (record.session_id && id != except_record) claimed.insert(*record.session_id);
  }
  return claimed;
}

}  // namespace

bool read_session_status(SessionRecord& record, LiveSession& entry, const TranscriptRoots& roots,
                         const std::set<std::string>& claimed, system_clock::time_point now) {
  if (record.agent == Host::Omp) return read_omp_status(record, entry, now);
  return read_transcript_status(record, entry, roots, claimed, now);
}

void refresh_session_statuses(SessionStore& store, system_clock::time_point now) {
  // Nothing runs most of the time: the claimed ids are not gathered then.
  if (store.running.empty()) return;
  const std::set<std::string> claimed = claimed_session_ids(store);
  for (auto& [id, entry] : store.running) {
    auto record = store.db.sessions.find(id);
    // A session whose record has vanished from the file keeps running and is passed over here.
    if (record == store.db.sessions.end()) continue;
    if (read_session_status(record->second, entry, store.transcript_roots, claimed, now)) {
      store.unsaved.insert(id);
      ++store.revision;
    }
  }
}

void remove_status_file(SharedSessionStore& shared, std::string_view session_id,
                        system_clock::time_point now) {
  std::lock_guard guard(shared.lock);
  note_session_end(shared.activity, std::string(session_id));
  SessionStore& store = shared.store;
  // Taken out of the map but kept alive in `node`, so the mark the entry holds is let go only
  // after the save and the deletion below.
  auto node = store.running.extract(std::string(session_id));
  if (node.empty()) return;
  // A record that vanished from the file ends here with its session.
  store.vanished.erase(std::string(session_id));
  LiveSession& entry = node.mapped();

  auto record = store.db.sessions.find(std::string(session_id));
  if (record != store.db.sessions.end()) {
    // This record's own id is left out, so that it does not count as taken by another.
    const std::set<std::string> claimed = claimed_session_ids(store, session_id);
    read_session_status(record->second, entry, store.transcript_roots, claimed, now);
    // For Claude and Codex this is the time of the end, set by the read just above; for OMP it is
    // the time of the last report read, and without one the record keeps its old time.
    if (entry.updated_at) record->second.updated_at = entry.updated_at;
    store.unsaved.insert(record->first);
    if (auto saved = save_session_statuses(store); !saved) {
      print_line(stderr, saved.error());
    }
  }

  // Deleted only after the last read, which for OMP needs the file. It may be missing because the
  // agent never wrote a report, which is no error.
  if (entry.status_file && ::unlink(entry.status_file->c_str()) != 0 && errno != ENOENT) {
    const int code = errno;
    print_line(stderr, "Cannot remove session status file " + path_text(*entry.status_file) + ": " +
                           os_error_text(code));
  }
}

}  // namespace velorin
