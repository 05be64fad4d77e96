#include "sessions/session_store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <limits>
#include <unordered_set>
#include <utility>

#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "git/worktrees.h"
#include "platform/file_read.h"
#include "sessions/resume_check.h"
#include "sessions/session_id_counter.h"
#include "sessions/session_runner_mark.h"

namespace velorin {
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

constexpr std::string_view kSpacePrefix = "space-";
constexpr std::string_view kSessionPrefix = "session-";
constexpr std::size_t kTitleLength = 60;
// A file past the limit (an older version wrote one, or a hand edit) is
// still read up to this, so that removing records can shrink it.
constexpr std::uint64_t kOversizedFileBound = 2 * kSessionsFileLimit;

bool is_absolute_text(std::string_view text) {
  return fs::path(text).is_absolute();
}

// What makes two spaces one: the common git folder when there is one, else
// the path, letter case ignored; a repository never equals a plain folder.
std::string space_identity(const std::optional<fs::path>& common_dir, const fs::path& path) {
  return common_dir ? "git " + path_key_ignore_case(*common_dir)
                    : "folder " + path_key_ignore_case(path);
}

// The first failing check of a parsed database, untranslated-then-wrapped
// by the caller; none when every check passes.
std::optional<std::string> database_problem(const Database& db) {
  if (db.version != 1) return translate("unsupported spaces format version {}", db.version);

  auto numbered = [&db](std::string_view id, std::string_view prefix) {
    auto n = record_number(id, prefix);
    return n && *n != 0 && *n < db.next_id;
  };

  // Identities by their case-folded key, so that the check takes one look
  // per space however many there are.
  std::unordered_set<std::string> identities;
  for (const auto& [key, space] : db.spaces) {
    bool valid = key == space.id && numbered(space.id, kSpacePrefix) &&
                 (!space.common_dir || space.common_dir->is_absolute()) &&
                 is_absolute_text(space.path) && !space.name.empty();
    if (!valid) return translate("invalid linked project record");
    if (!identities.insert(space_identity(space)).second) {
      return translate("duplicate linked project identity");
    }
  }

  for (const auto& [key, session] : db.sessions) {
    bool valid = key == session.id && numbered(session.id, kSessionPrefix) &&
                 db.spaces.contains(session.space_id) && is_absolute_text(session.cwd) &&
                 parse_rfc3339(session.created_at).has_value();
    if (!valid) return translate("invalid owned session record");
  }

  if (db.next_id == 0) return translate("invalid next record ID");
  return std::nullopt;
}

// Takes the next id number of the file's counter, or fails when the
// counter is used up.
Result<std::string, std::string> allocate_id(Database& db, std::string_view prefix) {
  std::uint64_t n = db.next_id;
  if (n == std::numeric_limits<std::uint64_t>::max()) {
    return Err{translate("Velorin record IDs are exhausted")};
  }
  db.next_id = n + 1;
  return std::string(prefix) + std::to_string(n);
}

// What a read of the file gives: its database, or the problem that keeps
// it from being used (with an empty database).
struct DatabaseFile {
  Database db;
  std::optional<std::string> problem;
};

DatabaseFile database_file(const fs::path& file, const Result<std::string, FileReadError>& text) {
  if (!text) {
    if (text.error().not_found()) return {};
    return {Database{}, translate("Cannot read {}: {}", file, text.error().message())};
  }
  if (!is_valid_utf8(*text)) {
    return {Database{},
            translate("Cannot read {}: {}", file, "stream did not contain valid UTF-8")};
  }
  auto db = decode_database(*text);
  if (!db) {
    return {Database{}, translate("Cannot load {}: {}. The file has not been changed.", file,
                                  db.error().to_string())};
  }
  if (auto problem = database_problem(*db)) {
    return {Database{},
            translate("Invalid {}: {}. The file has not been changed.", file, *problem)};
  }
  return {std::move(*db), std::nullopt};
}

// The fields a session's status updates.
void copy_status_fields(const SessionRecord& from, SessionRecord& to) {
  to.session_id = from.session_id;
  to.session_file = from.session_file;
  to.title = from.title;
  to.cwd = from.cwd;
  to.updated_at = from.updated_at;
}

// The unsaved status fields of the copy put on `db` (the file's content).
void apply_unsaved(const SessionStore& store, Database& db) {
  for (const std::string& id : store.unsaved) {
    auto mine = store.db.sessions.find(id);
    auto theirs = db.sessions.find(id);
    if (mine != store.db.sessions.end() && theirs != db.sessions.end()) {
      copy_status_fields(mine->second, theirs->second);
    }
  }
}

void set_save_error(SessionStore& store, std::optional<std::string> error) {
  if (store.last_save_error == error) return;
  store.last_save_error = std::move(error);
  ++store.revision;
}

// Checks the running sessions against `db`, the file's content about to
// become the copy: a record that vanished is kept aside to be recorded
// again, and another session under a running one's id drops the live entry.
void check_running_records(SessionStore& store, const Database& db) {
  std::vector<std::string> lost;
  for (const auto& [id, entry] : store.running) {
    const SessionRecord* known = nullptr;
    std::optional<SpaceRecord> space;
    if (auto held = store.db.sessions.find(id); held != store.db.sessions.end()) {
      known = &held->second;
      if (auto s = store.db.spaces.find(known->space_id); s != store.db.spaces.end()) {
        space = s->second;
      }
    } else if (auto aside = store.vanished.find(id); aside != store.vanished.end()) {
      known = &aside->second.record;
    }
    if (known == nullptr) continue;
    auto now = db.sessions.find(id);
    if (now == db.sessions.end()) {
      if (!store.vanished.contains(id)) store.vanished.emplace(id, VanishedRecord{*known, space});
    } else if (same_session(*known, now->second)) {
      store.vanished.erase(id);
    } else {
      lost.push_back(id);
    }
  }
  for (const std::string& id : lost) drop_live_entry(store, id);
}

// Makes the file's content the copy; counts it as an outside change when
// it differs from the copy.
void adopt(SessionStore& store, DatabaseFile content, const FileStamp& stamp) {
  if (content.db != store.db || content.problem != store.load_error) {
    ++store.outside_changes;
    ++store.revision;
  }
  // A file that another process wrote (or that vanished) and that reads
  // valid tells that saving works again.
  if (!content.problem && stamp != store.seen) set_save_error(store, std::nullopt);
  if (!content.problem) {
    check_running_records(store, content.db);
    store.highest_next_id = std::max(store.highest_next_id, content.db.next_id);
  }
  store.db = std::move(content.db);
  store.load_error = std::move(content.problem);
  store.seen = stamp;
  // Records another process removed have nothing left to save.
  std::erase_if(store.unsaved,
                [&](const std::string& id) { return !store.db.sessions.contains(id); });
}

std::string space_name(const fs::path& folder) {
  auto components = path_components(folder);
  if (!components.empty() && components.back().kind == PathComponent::Kind::Normal) {
    return lossy_utf8(components.back().text);
  }
  return path_text(folder);
}

}  // namespace

std::string space_identity(const SpaceRecord& space) {
  return space_identity(space.common_dir, fs::path(space.path));
}

bool same_session(const SessionRecord& a, const SessionRecord& b) {
  return a.created_at == b.created_at && a.agent == b.agent && a.space_id == b.space_id;
}

void drop_live_entry(SessionStore& store, const std::string& id, LiveEntryLoss loss) {
  auto node = store.running.extract(id);
  if (!node.empty() && node.mapped().connection_id) {
    (loss == LiveEntryLoss::TakenOver ? store.taken_over_connections : store.lost_connections)
        .push_back(*node.mapped().connection_id);
  }
  store.vanished.erase(id);
}

fs::path sessions_file_path(const fs::path& sessions_folder) {
  return sessions_folder / "sessions.json";
}

fs::path session_status_folder(const fs::path& sessions_folder) {
  return sessions_folder / "status";
}

SessionStore load_session_store(const fs::path& sessions_folder,
                                const std::optional<fs::path>& home) {
  SessionStore store;
  store.file = sessions_file_path(sessions_folder);
  store.transcript_roots = agent_transcript_roots(home);
  const FileStamp stamp = file_stamp(store.file);
  DatabaseFile content =
      database_file(store.file, read_regular_file(store.file, kOversizedFileBound));
  store.db = std::move(content.db);
  store.highest_next_id = store.db.next_id;
  store.load_error = std::move(content.problem);
  store.seen = stamp;
  return store;
}

std::optional<std::string> store_error(const SessionStore& store) {
  if (store.load_error) return store.load_error;
  return store.last_save_error;
}

bool follow_sessions_file(SessionStore& store) {
  const FileStamp stamp = file_stamp(store.file);
  if (stamp == store.seen) return false;
  DatabaseFile content =
      database_file(store.file, read_regular_file(store.file, kOversizedFileBound));
  apply_unsaved(store, content.db);
  const std::uint64_t before = store.outside_changes;
  adopt(store, std::move(content), stamp);
  return store.outside_changes != before;
}

Status<std::string> change_sessions_file(SessionStore& store, const DatabaseChange& change,
                                         std::chrono::milliseconds lock_bound,
                                         ChangeOutcome* outcome) {
  ChangeOutcome ignored = ChangeOutcome::Done;
  ChangeOutcome& ended = outcome ? *outcome : ignored;
  ended = ChangeOutcome::Failed;
  auto failed = [&store, &ended](
                    std::string cause, bool refused = false,
                    std::optional<fs::path> file = std::nullopt) -> Status<std::string> {
    std::string error = translate("Cannot save Velorin projects and sessions to {}: {}",
                                  file ? *file : store.file, cause);
    // A change refused for its size left the file as it was, and usable.
    if (!refused) {
      set_save_error(store, error);
      store.save_error_is_lock = ended == ChangeOutcome::LockHeld;
    }
    if (refused) ended = ChangeOutcome::TooLarge;
    return Err{std::move(error)};
  };
  // The desktop and velorin-cmd may change the file at the same moment:
  // one at a time, each on what the one before it wrote.
  auto update = RecordFileChange::begin(store.file, lock_bound);
  if (!update) {
    if (update.error().busy) ended = ChangeOutcome::LockHeld;
    // A change that only tries the lock comes again later: another holder
    // is no failure to show.
    if (update.error().busy && lock_bound.count() == 0) {
      return Err{translate("Cannot save Velorin projects and sessions to {}: {}", store.file,
                           update.error().message())};
    }
    return failed(update.error().message());
  }
  DatabaseFile content =
      database_file(store.file, update->read(kSessionsFileLimit, kOversizedFileBound));
  const FileStamp read_stamp = update->stamp();
  if (content.problem) {
    std::string problem = *content.problem;
    adopt(store, std::move(content), read_stamp);
    return Err{std::move(problem)};
  }
  apply_unsaved(store, content.db);
  Database next = content.db;
  // A file that vanished or was put back from an older copy has a lower
  // counter than ids already handed out, by this process or another.
  const std::uint64_t counter = read_session_id_counter(store.file);
  next.next_id = std::max({next.next_id, store.highest_next_id, counter});
  const std::uint64_t next_before_change = next.next_id;
  if (auto changed = change(next); !changed) {
    adopt(store, std::move(content), read_stamp);
    return Err{changed.error()};
  }
  // The unsaved fields are in the file once it is written; with nothing
  // else changed there is nothing to write.
  const bool write = next != content.db || !store.unsaved.empty();
  if (write) {
    auto bytes = encode_database(next);
    std::optional<std::string> cause;
    std::optional<fs::path> failed_file;
    bool refused = false;
    if (!bytes) {
      cause = bytes.error();
    } else if (next.next_id > next_before_change && next.next_id > counter) {
      // The counter goes first: an id handed out is always below it, and a
      // write of the file that fails or is refused afterwards only leaves a
      // gap. A change that hands out no id leaves it as it is.
      if (auto kept = write_session_id_counter(store.file, next.next_id); !kept) {
        cause = kept.error().message();
        failed_file = session_id_counter_path(store.file);
      }
    }
    if (!cause) {
      if (auto written = update->write(*bytes); !written) {
        cause = written.error().message();
        refused = written.error().too_large;
      }
    }
    if (cause) {
      adopt(store, std::move(content), read_stamp);
      return failed(*cause, refused, failed_file);
    }
    ++store.revision;
  }
  adopt(store, DatabaseFile{std::move(content.db), std::nullopt}, read_stamp);
  // What this process wrote is not an outside change: the copy becomes it
  // without counting.
  store.db = std::move(next);
  store.highest_next_id = std::max(store.highest_next_id, store.db.next_id);
  store.seen = update->stamp();
  store.unsaved.clear();
  set_save_error(store, std::nullopt);
  ended = ChangeOutcome::Done;
  return {};
}

Status<std::string> save_session_statuses(SessionStore& store, std::chrono::milliseconds lock_bound,
                                          ChangeOutcome* outcome) {
  return change_sessions_file(
      store, [](Database&) -> Status<std::string> { return {}; }, lock_bound, outcome);
}

SaveResult save_if_changed(SharedSessionStore& shared) {
  std::lock_guard guard(shared.lock);
  SaveResult result;
  if (shared.store.unsaved.empty()) return result;
  result.status = save_session_statuses(shared.store, kLockWaitBound, &result.outcome);
  return result;
}

Result<SpaceView, std::string> create_space_record(SessionStore& store,
                                                   const FolderToLink& folder) {
  std::optional<SpaceView> reply;
  auto changed = change_sessions_file(store, [&](Database& db) -> Status<std::string> {
    const std::string path = path_text(folder.path);
    const std::string identity = space_identity(folder.common_dir, fs::path(path));
    for (const auto& [existing_id, existing] : db.spaces) {
      if (space_identity(existing) == identity) {
        reply = space_view(existing);
        return {};
      }
    }
    auto id = allocate_id(db, kSpacePrefix);
    if (!id) return Err{id.error()};
    SpaceRecord space;
    space.id = *id;
    space.name = space_name(folder.path);
    space.path = path;
    space.common_dir = folder.common_dir;
    reply = space_view(space);
    db.spaces.emplace(space.id, std::move(space));
    return {};
  });
  if (!changed) return Err{changed.error()};
  return std::move(*reply);
}

namespace {

// Where a space lies.
struct SpacePlace {
  std::optional<fs::path> common_dir;
  std::string path;
  bool operator==(const SpacePlace&) const = default;
};

// Where the space lies in the copy; the file is read again when the copy
// does not know the space or could not be used (another process may have
// added it, or mended the file). The change checks it again under the lock.
Result<SpacePlace, std::string> space_place(SessionStore& store, std::string_view space_id) {
  if (store.load_error || !store.db.spaces.contains(std::string(space_id))) {
    follow_sessions_file(store);
  }
  if (store.load_error) return Err{*store.load_error};
  auto space = store.db.spaces.find(std::string(space_id));
  if (space == store.db.spaces.end()) return Err{translate("Project no longer exists")};
  return SpacePlace{space->second.common_dir, space->second.path};
}

// The record of a session in `folder`, resolved from `place`: added when
// the space is still where it was when the folder was resolved.
Result<SessionView, std::string> add_session_record(SessionStore& store, std::string_view space_id,
                                                    const SpacePlace& place, const fs::path& folder,
                                                    Host agent,
                                                    const std::optional<std::string>& prompt,
                                                    system_clock::time_point now) {
  std::optional<SessionView> reply;
  auto changed = change_sessions_file(store, [&](Database& db) -> Status<std::string> {
    auto space = db.spaces.find(std::string(space_id));
    if (space == db.spaces.end() ||
        SpacePlace{space->second.common_dir, space->second.path} != place) {
      return Err{translate("Project no longer exists")};
    }
    SessionRecord record;
    if (prompt && !trim_unicode(*prompt).empty()) {
      record.prompt = *prompt;
      record.title = session_title(agent, *prompt);
    }
    auto id = allocate_id(db, kSessionPrefix);
    if (!id) return Err{id.error()};
    record.id = *id;
    record.space_id = std::string(space_id);
    record.agent = agent;
    record.cwd = path_text(folder);
    record.created_at = session_time_text(now);
    record.started = false;
    reply = session_view(record, nullptr);
    db.sessions.emplace(record.id, std::move(record));
    return {};
  });
  if (!changed) return Err{changed.error()};
  // The mark's file comes with the record: a start that finds it need not
  // wait for a holder that lost it.
  make_session_runner_mark_file(store.file, reply->id);
  return std::move(*reply);
}

Result<fs::path, std::string> git_session_folder(const std::optional<fs::path>& common_dir,
                                                 const fs::path& space_path,
                                                 const fs::path& requested) {
  return session_folder(common_dir, space_path, requested);
}

}  // namespace

Result<SessionView, std::string> create_session_record(
    SessionStore& store, std::string_view space_id, std::string_view requested_folder, Host agent,
    const std::optional<std::string>& prompt, const SessionFolderResolver& resolve_folder,
    system_clock::time_point now) {
  auto place = space_place(store, space_id);
  if (!place) return Err{place.error()};
  // The folder is resolved before the file's lock is taken: git (and the
  // login shell that finds it) can take seconds.
  auto folder =
      resolve_folder(place->common_dir, fs::path(place->path), fs::path(requested_folder));
  if (!folder) return Err{folder.error()};
  return add_session_record(store, space_id, *place, *folder, agent, prompt, now);
}

Result<SessionView, std::string> create_session_record(SessionStore& store,
                                                       std::string_view space_id,
                                                       std::string_view requested_folder,
                                                       Host agent,
                                                       const std::optional<std::string>& prompt) {
  return create_session_record(store, space_id, requested_folder, agent, prompt, git_session_folder,
                               system_clock::now());
}

Result<SessionView, std::string> create_session_record(
    SharedSessionStore& shared, std::string_view space_id, std::string_view requested_folder,
    Host agent, const std::optional<std::string>& prompt,
    const SessionFolderResolver& resolve_folder) {
  Result<SpacePlace, std::string> place = Err{std::string()};
  {
    std::lock_guard guard(shared.lock);
    place = space_place(shared.store, space_id);
  }
  if (!place) return Err{place.error()};
  // Neither the store lock nor the file's lock is held while git runs.
  auto folder =
      resolve_folder(place->common_dir, fs::path(place->path), fs::path(requested_folder));
  if (!folder) return Err{folder.error()};
  std::lock_guard guard(shared.lock);
  return add_session_record(shared.store, space_id, *place, *folder, agent, prompt,
                            system_clock::now());
}

Status<std::string> unlink_space(SessionStore& store, std::string_view space_id) {
  return change_sessions_file(store, [&](Database& db) -> Status<std::string> {
    for (const auto& [id, session] : db.sessions) {
      if (session.space_id == space_id) {
        return Err{translate("Remove this project's sessions before unlinking its repository.")};
      }
    }
    if (db.spaces.erase(std::string(space_id)) == 0) {
      return Err{translate("Project no longer exists")};
    }
    return {};
  });
}

Status<std::string> remove_session_record(SessionStore& store, std::string_view session_id) {
  if (store.running.contains(std::string(session_id))) {
    return Err{translate("Session process has not finished stopping")};
  }
  // The session's mark is held from before the file's lock is waited for
  // until the record is gone: a start that comes meanwhile, here or in
  // another process, finds it held; one that took it first keeps the record.
  auto mark = take_session_runner_mark(store.file, session_id, MarkUse::Remove);
  if (!mark) return Err{std::move(mark.error())};
  auto removed = change_sessions_file(store, [&](Database& db) -> Status<std::string> {
    if (db.sessions.erase(std::string(session_id)) == 0) {
      return Err{translate("Session no longer exists")};
    }
    return {};
  });
  // Deleted while its lock is held here, never under another holder. Ids
  // never repeat, so a start that still opened the deleted file finds no
  // record under the file's lock.
  if (removed) (*mark)->delete_file_and_release();
  return removed;
}

std::vector<SpaceView> space_views(const SessionStore& store) {
  return space_views(store.db);
}

SessionView session_view(const SessionRecord& record, const LiveSession* entry) {
  SessionState state = SessionState::Unknown;
  if (entry) {
    state = entry->state;
  } else if (record.started) {
    state = SessionState::Ended;
  }
  bool can_resume = false;
  if (record.started) {
    auto resume = check_resume(record);
    can_resume = resume.ok() && resume->has_value();
  }
  SessionView view =
      session_view(record, state, entry ? entry->connection_id : std::nullopt, can_resume);
  if (entry && entry->updated_at) view.updated_at = entry->updated_at;
  return view;
}

std::vector<SessionView> session_views(const SessionStore& store) {
  std::vector<SessionView> views;
  views.reserve(store.db.sessions.size());
  for (const auto& [id, record] : store.db.sessions) {
    auto entry = store.running.find(id);
    views.push_back(session_view(record, entry == store.running.end() ? nullptr : &entry->second));
  }
  return views;
}

std::optional<std::string> session_title(Host agent, std::string_view prompt) {
  if (agent == Host::Omp) return std::nullopt;
  for (std::string_view line : text_lines(prompt)) {
    std::string_view trimmed = trim_unicode(line);
    if (!trimmed.empty()) {
      // Count characters, not bytes: cut after the 60th code point.
      std::size_t at = 0;
      std::size_t count = 0;
      while (at < trimmed.size() && count < kTitleLength) {
        std::size_t length = utf8_sequence_length(trimmed, at);
        at += length == 0 ? 1 : length;
        ++count;
      }
      if (at >= trimmed.size()) return std::string(trimmed);
      return std::string(trimmed.substr(0, at)) + "\u2026";
    }
  }
  return std::nullopt;
}

std::string session_time_text(system_clock::time_point t) {
  return rfc3339_text(t, {.utc_as_z = false, .fraction = true});
}

std::optional<std::uint64_t> record_number(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  std::string_view digits = id.substr(prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace velorin
