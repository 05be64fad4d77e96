#pragma once

// The sessions database (sessions/sessions.json): the linked projects
// ("spaces") and the agent sessions run in them, and the forms the front end
// receives of both.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result.h"
#include "records/host.h"

namespace velorin {

// A linked project as stored.
struct SpaceRecord {
  std::string id;
  std::string name;
  std::string path;
  // The repository's common git folder; none when the project folder is not
  // in a git repository. Left out of the file when none.
  std::optional<std::filesystem::path> common_dir;

  bool operator==(const SpaceRecord&) const = default;
};

// An agent session as stored.
struct SessionRecord {
  std::string id;
  std::string space_id;
  Host agent = Host::Omp;
  std::string cwd;
  std::optional<std::string> session_id;
  std::optional<std::string> session_file;
  std::optional<std::string> title;
  std::optional<std::string> updated_at;
  std::string created_at;
  bool started = false;
  std::optional<std::string> prompt;

  bool operator==(const SessionRecord&) const = default;
};

struct Database {
  std::uint32_t version = 1;
  std::uint64_t next_id = 1;
  // Keyed by the records' ids, in ascending byte order.
  std::map<std::string, SpaceRecord> spaces;
  std::map<std::string, SessionRecord> sessions;

  bool operator==(const Database&) const = default;
};

// A session's live state.
enum class SessionState { Unknown, Idle, Working, Waiting, Running, Ended };

// Working, waiting and running: quitting asks the user first.
bool is_active(SessionState state);

// A space as the front end receives it.
struct SpaceView {
  std::string id;
  std::string name;
  std::string path;
  bool git = false;
};

// A session as the front end receives it (without its prompt).
struct SessionView {
  std::string id;
  std::string space_id;
  Host agent = Host::Omp;
  std::string cwd;
  SessionState state = SessionState::Unknown;
  std::optional<std::string> session_id;
  std::optional<std::string> session_file;
  std::optional<std::string> title;
  std::optional<std::string> updated_at;
  std::string created_at;
  std::optional<std::string> connection_id;
  bool can_resume = false;
  bool started = false;
};

SpaceView space_view(const SpaceRecord& space);
// The database's spaces in the map's order.
std::vector<SpaceView> space_views(const Database& db);
SessionView session_view(const SessionRecord& session, SessionState state,
                         std::optional<std::string> connection_id, bool can_resume);

// Writers. A space's common folder is written as lossy text; the file
// encoder below refuses one that is not UTF-8 instead.
void write(json::Writer& w, const SpaceRecord& s);
void write(json::Writer& w, const SessionRecord& s);
void write(json::Writer& w, const Database& db);
void write(json::Writer& w, const SpaceView& v);
void write(json::Writer& w, const SessionView& v);

json::Outcome decode(const json::Value& v, SpaceRecord& out, const json::Context& ctx);
json::Outcome decode(const json::Value& v, SessionRecord& out, const json::Context& ctx);
json::Outcome decode(const json::Value& v, Database& out, const json::Context& ctx);

// The indented text of sessions/sessions.json; fails with "path contains
// invalid UTF-8 characters" when a common git folder is not UTF-8.
Result<std::string, std::string> encode_database(const Database& db);
// Reads sessions/sessions.json's text; the first failure fails the whole
// database.
Result<Database, json::Error> decode_database(std::string_view text);

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<SessionState> {
  static constexpr std::array<std::string_view, 6> names = {"unknown", "idle",    "working",
                                                            "waiting", "running", "ended"};
};
}  // namespace velorin::json
