#include "sessions/session_store.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <limits>
#include <utility>

#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "git/worktrees.h"
#include "platform/atomic_write.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"
#include "sessions/resume_check.h"

namespace velorin {
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

constexpr std::string_view kSpacePrefix = "space-";
constexpr std::string_view kSessionPrefix = "session-";
constexpr std::size_t kTitleLength = 60;

bool is_absolute_text(std::string_view text) {
  return fs::path(text).is_absolute();
}

// The first failing check of a parsed database, untranslated-then-wrapped
// by the caller; none when every check passes.
std::optional<std::string> database_problem(const Database& db) {
  if (db.version != 1) return translate("unsupported spaces format version {}", db.version);

  auto numbered = [&db](std::string_view id, std::string_view prefix) {
    auto n = record_number(id, prefix);
    return n && *n != 0 && *n < db.next_id;
  };

  std::vector<const SpaceRecord*> seen;
  for (const auto& [key, space] : db.spaces) {
    bool valid = key == space.id && numbered(space.id, kSpacePrefix) &&
                 (!space.common_dir || space.common_dir->is_absolute()) &&
                 is_absolute_text(space.path) && !space.name.empty();
    if (!valid) return translate("invalid linked project record");
    for (const SpaceRecord* earlier : seen) {
      bool same = false;
      if (space.common_dir && earlier->common_dir) {
        same = same_path_ignore_case(*space.common_dir, *earlier->common_dir);
      } else if (!space.common_dir && !earlier->common_dir) {
        same = same_path_ignore_case(fs::path(space.path), fs::path(earlier->path));
      }
      if (same) return translate("duplicate linked project identity");
    }
    seen.push_back(&space);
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

// Takes the next id number, or fails when the counter is used up.
Result<std::string, std::string> allocate_id(SessionStore& store, std::string_view prefix) {
  std::uint64_t n = store.db.next_id;
  if (n == std::numeric_limits<std::uint64_t>::max()) {
    return Err{translate("Velorin record IDs are exhausted")};
  }
  store.db.next_id = n + 1;
  return std::string(prefix) + std::to_string(n);
}

// Gives an id's number back after a change that did not happen.
void give_back_id(SessionStore& store, std::string_view id, std::string_view prefix) {
  if (auto n = record_number(id, prefix)) store.db.next_id = *n;
}

std::string space_name(const fs::path& folder) {
  auto components = path_components(folder);
  if (!components.empty() && components.back().kind == PathComponent::Kind::Normal) {
    return lossy_utf8(components.back().text);
  }
  return path_text(folder);
}

}  // namespace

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

  auto text = read_regular_file(store.file, kSessionsFileLimit);
  if (!text) {
    if (!text.error().not_found()) {
      store.load_error = translate("Cannot read {}: {}", store.file, text.error().message());
    }
    return store;
  }
  if (!is_valid_utf8(*text)) {
    store.load_error =
        translate("Cannot read {}: {}", store.file, "stream did not contain valid UTF-8");
    return store;
  }
  auto db = decode_database(*text);
  if (!db) {
    store.load_error = translate("Cannot load {}: {}. The file has not been changed.", store.file,
                                 db.error().to_string());
    return store;
  }
  if (auto problem = database_problem(*db)) {
    store.load_error =
        translate("Invalid {}: {}. The file has not been changed.", store.file, *problem);
    return store;
  }
  store.db = std::move(*db);
  return store;
}

std::optional<std::string> store_error(const SessionStore& store) {
  if (store.load_error) return store.load_error;
  return store.last_save_error;
}

Status<std::string> save_sessions_store(SessionStore& store) {
  if (store.load_error) return Err{*store.load_error};
  store.changed = true;
  std::optional<std::string> failure;
  auto bytes = encode_database(store.db);
  if (!bytes) {
    failure = bytes.error();
  } else {
    // The desktop and velorin-cmd may save at the same moment: one at a time.
    auto lock = lock_file_for_update(store.file);
    if (!lock) {
      failure = lock.error().message();
    } else if (auto written = write_atomically(store.file, *bytes); !written) {
      failure = written.error().message();
    }
  }
  if (failure) {
    std::string error =
        translate("Cannot save Velorin projects and sessions to {}: {}", store.file, *failure);
    store.last_save_error = error;
    return Err{std::move(error)};
  }
  store.changed = false;
  store.last_save_error.reset();
  return {};
}

Status<std::string> save_if_changed(SharedSessionStore& shared) {
  std::lock_guard guard(shared.lock);
  if (!shared.store.changed) return {};
  return save_sessions_store(shared.store);
}

Result<SpaceView, std::string> create_space_record(SessionStore& store,
                                                   const FolderToLink& folder) {
  if (auto error = store_error(store)) return Err{*error};
  auto id = allocate_id(store, kSpacePrefix);
  if (!id) return Err{id.error()};

  SpaceRecord space;
  space.id = *id;
  space.name = space_name(folder.path);
  space.path = path_text(folder.path);
  space.common_dir = folder.common_dir;

  for (const auto& [existing_id, existing] : store.db.spaces) {
    bool same =
        folder.common_dir
            ? existing.common_dir && same_path_ignore_case(*existing.common_dir, *folder.common_dir)
            : !existing.common_dir &&
                  same_path_ignore_case(fs::path(existing.path), fs::path(space.path));
    if (same) {
      give_back_id(store, space.id, kSpacePrefix);
      return space_view(existing);
    }
  }

  auto [at, inserted] = store.db.spaces.emplace(space.id, space);
  (void)inserted;
  if (auto saved = save_sessions_store(store); !saved) {
    store.db.spaces.erase(at);
    give_back_id(store, space.id, kSpacePrefix);
    return Err{saved.error()};
  }
  return space_view(space);
}

Result<SessionView, std::string> create_session_record(
    SessionStore& store, std::string_view space_id, std::string_view requested_folder, Host agent,
    const std::optional<std::string>& prompt, const SessionFolderResolver& resolve_folder,
    system_clock::time_point now) {
  if (auto error = store_error(store)) return Err{*error};
  auto space = store.db.spaces.find(std::string(space_id));
  if (space == store.db.spaces.end()) return Err{translate("Project no longer exists")};
  auto folder = resolve_folder(space->second.common_dir, fs::path(space->second.path),
                               fs::path(requested_folder));
  if (!folder) return Err{folder.error()};

  SessionRecord record;
  if (prompt && !trim_unicode(*prompt).empty()) {
    record.prompt = *prompt;
    record.title = session_title(agent, *prompt);
  }
  auto id = allocate_id(store, kSessionPrefix);
  if (!id) return Err{id.error()};
  record.id = *id;
  record.space_id = std::string(space_id);
  record.agent = agent;
  record.cwd = path_text(*folder);
  record.created_at = session_time_text(now);
  record.started = false;

  SessionView reply = session_view(record, nullptr);
  auto [at, inserted] = store.db.sessions.emplace(record.id, record);
  (void)inserted;
  if (auto saved = save_sessions_store(store); !saved) {
    store.db.sessions.erase(at);
    give_back_id(store, record.id, kSessionPrefix);
    return Err{saved.error()};
  }
  return reply;
}

Result<SessionView, std::string> create_session_record(SessionStore& store,
                                                       std::string_view space_id,
                                                       std::string_view requested_folder,
                                                       Host agent,
                                                       const std::optional<std::string>& prompt) {
  auto resolve = [](const std::optional<fs::path>& common_dir, const fs::path& space_path,
                    const fs::path& requested) {
    return session_folder(common_dir, space_path, requested);
  };
  return create_session_record(store, space_id, requested_folder, agent, prompt, resolve,
                               system_clock::now());
}

Status<std::string> unlink_space(SessionStore& store, std::string_view space_id) {
  if (auto error = store_error(store)) return Err{*error};
  for (const auto& [id, session] : store.db.sessions) {
    if (session.space_id == space_id) {
      return Err{translate("Remove this project's sessions before unlinking its repository.")};
    }
  }
  auto node = store.db.spaces.extract(std::string(space_id));
  if (node.empty()) return Err{translate("Project no longer exists")};
  if (auto saved = save_sessions_store(store); !saved) {
    store.db.spaces.insert(std::move(node));
    return Err{saved.error()};
  }
  return {};
}

Status<std::string> remove_session_record(SessionStore& store, std::string_view session_id) {
  if (store.load_error) return Err{*store.load_error};
  if (store.running.contains(std::string(session_id))) {
    return Err{translate("Session process has not finished stopping")};
  }
  auto node = store.db.sessions.extract(std::string(session_id));
  if (node.empty()) return Err{translate("Session no longer exists")};
  if (auto saved = save_sessions_store(store); !saved) {
    store.db.sessions.insert(std::move(node));
    return Err{saved.error()};
  }
  return {};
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
