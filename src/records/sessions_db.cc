/*
 * Converts the sessions database between its records, its JSON file text and the views sent to the
 * front end. Stored records go through field lists that serve both writing and decoding, so a key
 * or its presence rule changes in one place for both directions. Views are only written, each key
 * by hand. encode_database and decode_database handle the whole file and add the checks that the
 * single records lack: valid paths on the way out, a memory limit on the way in.
 */
#include "records/sessions_db.h"

#include <utility>

#include "base/decode_within.h"
#include "base/parse_limit.h"
#include "base/text.h"

namespace velorin {

// Unknown, Idle and Ended give false, and so will a newly added state until it is listed here.
bool is_active(SessionState state) {
  return state == SessionState::Working || state == SessionState::Waiting ||
         state == SessionState::Running;
}

SpaceView space_view(const SpaceRecord& space) {
  // The view does not carry the common git folder itself, only whether there is one.
  return SpaceView{space.id, space.name, space.path, space.common_dir.has_value()};
}

std::vector<SpaceView> space_views(const Database& db) {
  std::vector<SpaceView> views;
  views.reserve(db.spaces.size());
  for (const auto& [id, space] : db.spaces) views.push_back(space_view(space));
  return views;
}

// The state, connection id and resume flag are not part of the stored record, so the caller
// supplies them; everything else is copied from the session.
SessionView session_view(const SessionRecord& session, SessionState state,
                         std::optional<std::string> connection_id, bool can_resume) {
  SessionView v;
  v.id = session.id;
  v.space_id = session.space_id;
  v.agent = session.agent;
  v.cwd = session.cwd;
  v.state = state;
  v.session_id = session.session_id;
  v.session_file = session.session_file;
  v.title = session.title;
  v.updated_at = session.updated_at;
  v.created_at = session.created_at;
  v.connection_id = std::move(connection_id);
  v.can_resume = can_resume;
  v.started = session.started;
  return v;
}

namespace {

using json::Presence;

constexpr auto kSpaceRecordFields = [](auto& s, auto&& field) {
  field("id", s.id);
  field("name", s.name);
  field("path", s.path);
  // With no common folder the key is left out when writing, and decode accepts its absence.
  field("commonDir", s.common_dir, Presence::Omitted);
};

constexpr auto kSessionRecordFields = [](auto& s, auto&& field) {
  field("id", s.id);
  field("spaceId", s.space_id);
  // The key may be missing when read; the member then keeps the value that decode put there
  // beforehand.
  field("agent", s.agent, Presence::Defaulted);
  field("cwd", s.cwd);
  field("sessionId", s.session_id, Presence::Optional);
  field("sessionFile", s.session_file, Presence::Optional);
  field("title", s.title, Presence::Optional);
  field("updatedAt", s.updated_at, Presence::Optional);
  field("createdAt", s.created_at);
  field("started", s.started);
  field("prompt", s.prompt, Presence::Optional);
};

constexpr auto kDatabaseFields = [](auto& db, auto&& field) {
  field("version", db.version);
  field("nextId", db.next_id);
  field("spaces", db.spaces);
  field("sessions", db.sessions);
};

}  // namespace

void write(json::Writer& w, const SpaceRecord& s) {
  json::write_fields(w, s, kSpaceRecordFields);
}

void write(json::Writer& w, const SessionRecord& s) {
  json::write_fields(w, s, kSessionRecordFields);
}

void write(json::Writer& w, const Database& db) {
  json::write_fields(w, db, kDatabaseFields);
}

void write(json::Writer& w, const SpaceView& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("name", v.name);
  w.field("path", v.path);
  w.field("git", v.git);
  w.end_object();
}

void write(json::Writer& w, const SessionView& v) {
  w.begin_object();
  w.field("id", v.id);
  w.field("spaceId", v.space_id);
  w.field("agent", v.agent);
  w.field("cwd", v.cwd);
  w.field("state", v.state);
  w.field("sessionId", v.session_id);
  w.field("sessionFile", v.session_file);
  w.field("title", v.title);
  w.field("updatedAt", v.updated_at);
  w.field("createdAt", v.created_at);
  w.field("connectionId", v.connection_id);
  w.field("canResume", v.can_resume);
  w.field("started", v.started);
  w.end_object();
}

json::Outcome decode(const json::Value& v, SpaceRecord& out, const json::Context& ctx) {
  // Has to run before decode_fields: out may hold an older folder, which would otherwise survive
  // when the key is missing.
  out.common_dir.reset();  // what an absent commonDir means
  return json::decode_fields("struct SpaceRecord", v, out, kSpaceRecordFields, ctx);
}

json::Outcome decode(const json::Value& v, SessionRecord& out, const json::Context& ctx) {
  // Set before decode_fields, so that an agent given in the input still overrides it.
  out.agent = Host::Omp;  // what an absent agent means
  return json::decode_fields("struct SessionRecord", v, out, kSessionRecordFields, ctx);
}

json::Outcome decode(const json::Value& v, Database& out, const json::Context& ctx) {
  return json::decode_fields("struct Database", v, out, kDatabaseFields, ctx);
}

Result<std::string, std::string> encode_database(const Database& db) {
  // The check comes first because the writer would turn a bad path into lossy text without
  // failing, and the file would then name a different folder. A folder name containing the byte
  // 0xFF, for example, stops the encoding before any text is produced.
  for (const auto& [id, space] : db.spaces) {
    if (space.common_dir && !is_valid_utf8(space.common_dir->native())) {
      return Err{std::string("path contains invalid UTF-8 characters")};
    }
  }
  return json::encode_pretty(db);
}

Result<Database, json::Error> decode_database(std::string_view text) {
  // The limit is worked out from the length of this very text, so it has to be computed anew for
  // each call.
  return decode_within<Database>(text, own_file_memory_limit(text.size()));
}

}  // namespace velorin
