/*
 * Checks the saved sessions database: reading its JSON text, writing it back, the messages for
 * malformed input, and the views handed to the front end. Fixture files stand for what is on disk,
 * and small texts built in place cover the errors. Decode errors have a message and a place, and
 * tests compare either the two together or the message alone. The views are made from decoded
 * records plus live state passed in by the caller.
 */
#include "records/sessions_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velorin {
namespace {

// Fixtures are found through a directory macro that the build must define, not relative to the
// working directory.
std::string sessions_fixture(const std::string& name) {
  std::filesystem::path path = std::filesystem::path(VELORIN_TEST_FIXTURES) / "sessions" / name;
  return testing::read_file(path);
}

// Decoding and encoding again must give back the very same bytes, so the fixtures have to be kept
// in exactly the form the writer produces, indentation and line ending at the end of the file
// included.
TEST(SessionsDbTest, FilesRoundTripByteForByte) {
  for (const char* name : {"sessions.json", "empty.json"}) {
    std::string text = sessions_fixture(name);
    auto db = decode_database(text);
    // The streamed text is evaluated only when the assertion fails, so the error is not asked for
    // on a database that decoded.
    ASSERT_TRUE(db.ok()) << name << ": " << db.error().to_string();
    auto written = encode_database(*db);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, text) << name;
  }
}

TEST(SessionsDbTest, RecordsAsDecoded) {
  auto db = decode_database(sessions_fixture("sessions.json"));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db->version, 1u);
  EXPECT_EQ(db->next_id, 12u);
  // Keys are in byte order, not numeric order: "space-10" comes before "space-2" because '1' sorts
  // before '2'.
  EXPECT_EQ(db->spaces.begin()->first, "space-10");
  EXPECT_EQ(db->spaces.at("space-10").common_dir, std::filesystem::path("/home/ann/code/api/.git"));
  EXPECT_EQ(db->spaces.at("space-2").common_dir, std::nullopt);
  // Refers into the decoded database, so it is valid only as long as db lives.
  const SessionRecord& s = db->sessions.at("session-11");
  EXPECT_EQ(s.agent, Host::Claude);
  EXPECT_EQ(s.title, "Fix the \"login\" form");
  // The escapes in the file have become a real newline and a real tab here.
  EXPECT_EQ(s.prompt, "Fix the login form\n\tthen run the tests");
  EXPECT_TRUE(s.started);
  EXPECT_EQ(db->sessions.at("session-3").session_id, std::nullopt);
}

// What an older or hand-edited file holds is written back in today's form:
// members in byte order, the later of a repeated space, the default agent,
// null optional values, no unknown keys, no commonDir where there is none.
TEST(SessionsDbTest, OlderFileIsSavedInTodaysForm) {
  auto db = decode_database(sessions_fixture("older-writer.json"));
  ASSERT_TRUE(db.ok()) << db.error().to_string();
  EXPECT_EQ(db->sessions.at("session-3").agent, Host::Omp);
  EXPECT_EQ(db->spaces.at("space-2").name, "notes");
  auto written = encode_database(*db);
  ASSERT_TRUE(written.ok());
  // The result is compared with a second fixture, since the input is not expected to come back
  // unchanged.
  EXPECT_EQ(*written, sessions_fixture("older-writer-saved.json"));
}

std::string database_with_session(std::string_view session_body) {
  return std::string(
             "{\n"
             "  \"version\": 1,\n"
             "  \"nextId\": 4,\n"
             "  \"spaces\": {},\n"
             "  \"sessions\": {\n"
             "    \"session-3\": {\n"
             "      \"id\": \"session-3\",\n"
             "      \"spaceId\": \"space-2\",\n") +
         std::string(session_body) +
         "    }\n"
         "  }\n"
         "}";
}

TEST(SessionsDbTest, PositionedErrors) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  // The remaining members of a session, ending without a comma, so that a row can put one faulty
  // member in front and leave the rest valid.
  const std::string rest =
      "      \"cwd\": \"/home/ann/notes\",\n"
      "      \"createdAt\": \"2025-02-01T10:00:00Z\",\n"
      "      \"started\": false\n";
  const std::vector<Case> cases = {
      {"{\n  \"version\": 4294967296,\n  \"nextId\": 1,\n  \"spaces\": {},\n  \"sessions\": {}\n}",
       "invalid value: integer `4294967296`, expected u32 at line 2 column 23"},
      {"{\n  \"version\": 1,\n  \"nextId\": -1,\n  \"spaces\": {},\n  \"sessions\": {}\n}",
       "invalid value: integer `-1`, expected u64 at line 3 column 14"},
      {"{\n  \"version\": 1.0,\n  \"nextId\": 1,\n  \"spaces\": {},\n  \"sessions\": {}\n}",
       "invalid type: floating point `1.0`, expected u32 at line 2 column 16"},
      {"{\n  \"version\": 1,\n  \"nextId\": 1,\n  \"spaces\": {}\n}",
       "missing field `sessions` at line 5 column 1"},
      {"{\n  \"version\": 1,\n  \"nextId\": 1,\n  \"spaces\": [],\n  \"sessions\": {}\n}",
       "invalid type: sequence, expected a map at line 4 column 12"},
      {database_with_session("      \"agent\": \"Claude\",\n" + rest),
       "unknown variant `Claude`, expected one of `claude`, `codex`, `omp` at line 9 column 23"},
      {database_with_session("      \"agent\": 5,\n" + rest), "expected value at line 9 column 16"},
      {database_with_session("      \"agent\": null,\n" + rest),
       "expected value at line 9 column 16"},
      {database_with_session("      \"cwd\": \"/home/ann/notes\",\n"
                             "      \"createdAt\": \"2025-02-01T10:00:00Z\"\n"),
       "missing field `started` at line 11 column 5"},
      {database_with_session("      \"spaceId\": \"space-2\",\n" + rest),
       "duplicate field `spaceId` at line 9 column 15"},
      {database_with_session("      \"title\": 7,\n" + rest),
       "invalid type: integer `7`, expected a string at line 9 column 16"},
      {database_with_session("      \"started\": \"no\",\n" + rest),
       "invalid type: string \"no\", expected a boolean at line 9 column 21"},
  };
  for (const auto& c : cases) {
    auto db = decode_database(c.text);
    ASSERT_FALSE(db.ok()) << c.text;
    EXPECT_EQ(db.error().to_string(), c.error) << c.text;
  }
}

// Records may also be arrays with their members by position, and the tests here compare the
// message without the place.
TEST(SessionsDbTest, ArrayForms) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: decodes
  };
  // The reported length is the position at which a required element was found missing, not always
  // the number given. A session of two elements says 3, because the agent in third place has a
  // default and the one after it has none. A space may leave out its fourth element, but a session
  // of 10 fails, so its last element is needed even when it is null.
  const std::vector<Case> cases = {
      {R"([1, 2, {"space-1": ["space-1", "a", "/a"]}, {}])", ""},
      {R"([1, 2, {}, {"session-1": ["session-1", "space-1", "codex", "/a", null, null, null, null, "t", true, null]}])",
       ""},
      {R"([1, 2, {}, {"session-1": ["session-1", "space-1", null, "/a", null, null, null, null, "t", true, null]}])",
       "expected value"},
      {R"([1, 2, {}])", "invalid length 3, expected struct Database with 4 elements"},
      {R"([1, 2, {}, {"session-1": ["session-1", "space-1"]}])",
       "invalid length 3, expected struct SessionRecord with 11 elements"},
      {R"([1, 2, {}, {"session-1": ["session-1", "space-1", "omp", "/a", null, null, null, null, "t", true]}])",
       "invalid length 10, expected struct SessionRecord with 11 elements"},
      {R"([1, 2, {"space-1": ["space-1", "a"]}, {}])",
       "invalid length 2, expected struct SpaceRecord with 4 elements"},
      {R"([1, 2, {"space-1": ["space-1", "a", "/a", 5]}, {}])",
       "invalid type: integer `5`, expected path string"},
      {R"("db")", "invalid type: string \"db\", expected struct Database"},
      {R"({"version": 1, "nextId": 1, "spaces": {"s": 1}, "sessions": {}})",
       "invalid type: integer `1`, expected struct SpaceRecord"},
      {R"({"version": 1, "nextId": 1, "spaces": {}, "sessions": {"s": "x"}})",
       "invalid type: string \"x\", expected struct SessionRecord"},
  };
  for (const auto& c : cases) {
    auto db = decode_database(c.text);
    // An empty error text marks a row that must decode.
    if (c.error.empty()) {
      EXPECT_TRUE(db.ok()) << c.text << ": " << db.error().to_string();
    } else {
      ASSERT_FALSE(db.ok()) << c.text;
      EXPECT_EQ(db.error().message, c.error) << c.text;
    }
  }
}

TEST(SessionsDbTest, CommonDirThatIsNotUtf8FailsTheSave) {
  Database db;
  // The byte 0xff cannot occur in UTF-8, yet a Linux path may hold it. JSON text cannot carry such
  // a path, so the save has to fail as a whole.
  db.spaces["space-1"] = SpaceRecord{"space-1", "a", "/a", std::filesystem::path("/a/\xff/.git")};
  auto written = encode_database(db);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
}

TEST(SessionsDbTest, ViewsForTheFrontEnd) {
  auto db = decode_database(sessions_fixture("sessions.json"));
  ASSERT_TRUE(db.ok());
  // The git flag is derived: space-10 has a common directory and gives true, space-2 has none and
  // gives false. The directory itself is not passed on, and the list keeps the byte order of the
  // keys.
  EXPECT_EQ(json::encode_compact(space_views(*db)),
            R"([{"id":"space-10","name":"api","path":"/home/ann/code/api","git":true},)"
            R"({"id":"space-2","name":"notes","path":"/home/ann/notes","git":false}])");

  // State, connection and whether the session can resume are not stored in the record; the caller
  // supplies them each time.
  SessionView idle =
      session_view(db->sessions.at("session-3"), SessionState::Idle, std::nullopt, false);
  EXPECT_EQ(json::encode_compact(idle),
            R"({"id":"session-3","spaceId":"space-2","agent":"omp","cwd":"/home/ann/notes",)"
            R"("state":"idle","sessionId":null,"sessionFile":null,"title":null,"updatedAt":null,)"
            R"("createdAt":"2025-02-01T10:00:00Z","connectionId":null,"canResume":false,)"
            R"("started":false})");
  SessionView running =
      session_view(db->sessions.at("session-11"), SessionState::Running, "conn-7", true);
  std::string text = json::encode_compact(running);
  EXPECT_NE(text.find(R"("state":"running")"), std::string::npos);
  // The closing brace in the searched text also shows that "started" is the last key.
  EXPECT_NE(text.find(R"("connectionId":"conn-7","canResume":true,"started":true})"),
            std::string::npos);
  // This session does have a stored prompt, so its absence here shows that the view leaves it out
  // rather than that there was nothing to write.
  EXPECT_EQ(text.find("prompt"), std::string::npos);
}

}  // namespace
}  // namespace velorin
