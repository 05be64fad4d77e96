#include "records/sessions_db.h"

#include <utility>

#include "base/text.h"

namespace velorin {

bool is_active(SessionState state) {
  return state == SessionState::Working || state == SessionState::Waiting ||
         state == SessionState::Running;
}

SpaceView space_view(const SpaceRecord& space) {
  return SpaceView{space.id, space.name, space.path, space.common_dir.has_value()};
}

std::vector<SpaceView> space_views(const Database& db) {
  std::vector<SpaceView> views;
  views.reserve(db.spaces.size());
  for (const auto& [id, space] : db.spaces) views.push_back(space_view(space));
  return views;
}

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

void write(json::Writer& w, const SpaceRecord& s) {
  w.begin_object();
  w.field("id", s.id);
  w.field("name", s.name);
  w.field("path", s.path);
  if (s.common_dir) w.field("commonDir", lossy_utf8(s.common_dir->native()));
  w.end_object();
}

void write(json::Writer& w, const SessionRecord& s) {
  w.begin_object();
  w.field("id", s.id);
  w.field("spaceId", s.space_id);
  w.field("agent", s.agent);
  w.field("cwd", s.cwd);
  w.field("sessionId", s.session_id);
  w.field("sessionFile", s.session_file);
  w.field("title", s.title);
  w.field("updatedAt", s.updated_at);
  w.field("createdAt", s.created_at);
  w.field("started", s.started);
  w.field("prompt", s.prompt);
  w.end_object();
}

void write(json::Writer& w, const Database& db) {
  w.begin_object();
  w.field("version", db.version);
  w.field("nextId", db.next_id);
  w.field("spaces", db.spaces);
  w.field("sessions", db.sessions);
  w.end_object();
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
  json::StructDecoder d("struct SpaceRecord");
  d.required("id", out.id);
  d.required("name", out.name);
  d.required("path", out.path);
  d.custom(
      "commonDir",
      [&out](const json::Value& value, const json::Context& c) -> json::Outcome {
        if (value.is_null()) {
          out.common_dir.reset();
          return std::nullopt;
        }
        std::string text;
        if (auto e = json::decode_string(value, text, "path string", c)) return e;
        out.common_dir = std::filesystem::path(std::move(text));
        return std::nullopt;
      },
      json::StructDecoder::Presence::Defaulted);
  return d.run(v, ctx);
}

json::Outcome decode(const json::Value& v, SessionRecord& out, const json::Context& ctx) {
  json::StructDecoder d("struct SessionRecord");
  d.required("id", out.id);
  d.required("spaceId", out.space_id);
  out.agent = Host::Omp;  // what an absent agent means
  d.defaulted("agent", out.agent);
  d.required("cwd", out.cwd);
  d.optional("sessionId", out.session_id);
  d.optional("sessionFile", out.session_file);
  d.optional("title", out.title);
  d.optional("updatedAt", out.updated_at);
  d.required("createdAt", out.created_at);
  d.required("started", out.started);
  d.optional("prompt", out.prompt);
  return d.run(v, ctx);
}

json::Outcome decode(const json::Value& v, Database& out, const json::Context& ctx) {
  json::StructDecoder d("struct Database");
  d.required("version", out.version);
  d.required("nextId", out.next_id);
  d.required("spaces", out.spaces);
  d.required("sessions", out.sessions);
  return d.run(v, ctx);
}

Result<std::string, std::string> encode_database(const Database& db) {
  for (const auto& [id, space] : db.spaces) {
    if (space.common_dir && !is_valid_utf8(space.common_dir->native())) {
      return Err{std::string("path contains invalid UTF-8 characters")};
    }
  }
  return json::encode_pretty(db);
}

Result<Database, json::Error> decode_database(std::string_view text) {
  return json::decode_text<Database>(text);
}

}  // namespace velorin
