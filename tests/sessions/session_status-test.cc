/*
 * Runs the status code for live sessions against a fixed time and real files in a temporary
 * folder. Reports and transcripts are written to disk, a pass or the end of a terminal reads them,
 * and the tests then compare three places: the live entry in store_.running, the saved record in
 * store_.db.sessions, and the ids waiting in store_.unsaved. Entry and record are joined by
 * session id alone. Tests of a terminal's end first move the store into a SharedSessionStore, so
 * from there on only shared.store holds the data.
 */
#include "sessions/session_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/i18n.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Handed to the code under test as the current time, so that ages on either side of the 5 second
// limit are exact however slowly the test runs.
const system_clock::time_point kStatusNow =
    system_clock::from_time_t(1767607200);  // 2026-01-05 10:00

// Counts backwards: at(seconds(5)) is the text for 09:59:55, and a negative duration gives a time
// in the future.
std::string at(system_clock::duration before_now) {
  return session_time_text(kStatusNow - before_now);
}

// Joins its arguments without escaping them. That lets a case carry a raw \xff byte, but extra has
// to bring its own leading comma to keep the object well formed.
std::string report(std::string_view state, std::string_view updated_at,
                   std::string_view cwd = "/w/a", std::string_view extra = "") {
  return std::string(R"({"state": ")") + std::string(state) + R"(", "cwd": ")" + std::string(cwd) +
         R"(", "updatedAt": ")" + std::string(updated_at) + "\"" + std::string(extra) + "}";
}

class SessionStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_current_language(MessageLanguage::English);
    store_.file = dir_ / "sessions" / "sessions.json";
    store_.transcript_roots = {dir_ / "claude", dir_ / "codex"};
    // Lies above each number used in this fixture's ids, because a file whose records are not
    // numbered below its counter is refused on load.
    store_.db.next_id = 10;
    store_.db.spaces["space-1"] = SpaceRecord{"space-1", "a", "/w/a", std::nullopt};
  }

  // Returns a reference into the store's map. Tests hold several of these while adding more
  // records, so the map must leave existing elements in place when it grows.
  SessionRecord& add(std::string id, Host agent) {
    SessionRecord record;
    record.id = id;
    record.space_id = "space-1";
    record.agent = agent;
    record.cwd = "/w/a";
    record.created_at = "2026-01-05T09:00:00+00:00";
    // A started session without a live entry is shown as Ended; with false it would be shown as
    // Unknown.
    record.started = true;
    return store_.db.sessions[id] = record;
  }

  // Only makes the entry. The status file it points to does not exist until the test writes one,
  // and each call names the same file.
  LiveSession& run_omp(const std::string& id) {
    return store_.running[id] =
               new_live_session(Host::Omp, status_file(), kStatusNow - seconds(30));
  }

  fs::path status_file() const { return dir_ / "sessions" / "status" / "1-0.json"; }

  // Puts the records added so far into sessions.json, as a store's own
  // writes would have.
  void write_store_file() {
    auto text = encode_database(store_.db);
    ASSERT_TRUE(text.ok());
    write_file(store_.file, *text);
  }

  TempDir dir_;
  SessionStore store_;
};

// The state and the other fields follow separate rules. A usable report counts for the state from
// 0 up to and including 5 seconds of age, while its ids, title and folder are taken at 6 seconds
// too. A report with a relative cwd or an unknown state is unusable as a whole, so even its ids
// are ignored.
TEST_F(SessionStatusTest, OmpReportsGiveTheStateWhileFreshAndTheirFieldsAlways) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no status file
    SessionState state;
    // What read_session_status returns: whether the record was altered. "exactly 5 s old" brings
    // no new field, so its change comes from the state alone; at 6 s the same report changes
    // nothing.
    bool changed;
  };
  const std::string ids = R"(, "sessionId": "s1", "sessionFile": "/w/a/s1.jsonl", "title": "T")";
  const std::vector<Case> cases = {
      {"fresh", report("working", at(seconds(1)), "/w/a", ids), SessionState::Working, true},
      {"exactly 5 s old", report("working", at(seconds(5))), SessionState::Working, true},
      {"6 s old", report("working", at(seconds(6))), SessionState::Unknown, false},
      {"6 s old with news", report("working", at(seconds(6)), "/w/a", ids), SessionState::Unknown,
       true},
      {"dated in the future", report("idle", at(-milliseconds(1))), SessionState::Unknown, false},
      {"undated", report("idle", "soon"), SessionState::Unknown, false},
      {"no report", std::nullopt, SessionState::Unknown, false},
      {"relative cwd", report("working", at(seconds(1)), "w/b", ids), SessionState::Unknown, false},
      {"unknown state", report("busy", at(seconds(1)), "/w/a", ids), SessionState::Unknown, false},
      {"not an object", "[]", SessionState::Unknown, false},
      {"not UTF-8", report("working", at(seconds(1)), "/w/\xff"), SessionState::Unknown, false},
  };
  for (const auto& c : cases) {
    // Without this, "no report" would find the file of the case before it.
    fs::remove(status_file());
    if (c.file) write_file(status_file(), *c.file);
    // A copy, made from a record that add has just reset, so no case sees what an earlier one
    // learned.
    SessionRecord record = add("session-2", Host::Omp);
    const SessionRecord before = record;
    LiveSession entry = new_live_session(Host::Omp, status_file(), kStatusNow - seconds(30));
    bool changed = read_session_status(record, entry, store_.transcript_roots, {}, kStatusNow);
    EXPECT_EQ(entry.state, c.state) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
    if (!changed) {
      EXPECT_EQ(record, before) << c.name;
      continue;
    }
    EXPECT_EQ(record.updated_at, entry.updated_at) << c.name;
    // Picks the changed cases that were built with ids; "exactly 5 s old" has none to check.
    if (c.file->find("s1") != std::string::npos) {
      EXPECT_EQ(record.session_id, "s1") << c.name;
      EXPECT_EQ(record.session_file, "/w/a/s1.jsonl") << c.name;
      EXPECT_EQ(record.title, "T") << c.name;
    }
  }
}

// One record goes through four reports in a row, each differing from the last in one respect. The
// flag set is emptied wherever the step before filled it, so a later check sees only its own step.
TEST_F(SessionStatusTest, OnlyNewsChangesTheRecordAndAnAbsentFieldClearsIt) {
  SessionRecord& record = add("session-2", Host::Omp);
  LiveSession& entry = run_omp("session-2");
  const std::string ids = R"(, "sessionId": "s1", "title": "T")";

  write_file(status_file(), report("working", at(seconds(3)), "/w/a", ids));
  refresh_session_statuses(store_, kStatusNow);
  EXPECT_FALSE(store_.unsaved.empty());
  EXPECT_EQ(record.updated_at, at(seconds(3)));

  // A later time alone: the entry follows, the record and the flag do not.
  store_.unsaved.clear();
  write_file(status_file(), report("working", at(seconds(1)), "/w/a", ids));
  refresh_session_statuses(store_, kStatusNow);
  EXPECT_TRUE(store_.unsaved.empty());
  EXPECT_EQ(entry.updated_at, at(seconds(1)));
  EXPECT_EQ(record.updated_at, at(seconds(3)));

  // A change of state alone saves the record with the report's time.
  write_file(status_file(), report("waiting", at(seconds(0)), "/w/a", ids));
  // The set was still empty after the previous pass, so whatever is in it now was put there by the
  // change from working to waiting.
  refresh_session_statuses(store_, kStatusNow);
  EXPECT_FALSE(store_.unsaved.empty());
  EXPECT_EQ(entry.state, SessionState::Waiting);
  EXPECT_EQ(record.updated_at, at(seconds(0)));

  // The folder moves and the title goes.
  store_.unsaved.clear();
  // Time, state and session id repeat the previous report. Only the folder and the missing title
  // are left to cause a save.
  write_file(status_file(),
             report("waiting", at(seconds(0)), "/w/a/sub", R"(, "sessionId": "s1")"));
  refresh_session_statuses(store_, kStatusNow);
  EXPECT_FALSE(store_.unsaved.empty());
  EXPECT_EQ(record.cwd, "/w/a/sub");
  EXPECT_EQ(record.title, std::nullopt);
  EXPECT_EQ(record.session_id, "s1");
}

TEST_F(SessionStatusTest, ClaudeAndCodexRunAndLearnTheirTranscripts) {
  SessionRecord& claude = add("session-2", Host::Claude);
  claude.session_id = "4f1c";
  SessionRecord& earlier = add("session-3", Host::Codex);
  earlier.session_id = "c-old";
  SessionRecord& codex = add("session-4", Host::Codex);
  SessionRecord& gone = add("session-5", Host::Claude);
  gone.session_id = "none";
  // session-4 gets an entry made for Claude although its record says Codex. It still finds a Codex
  // transcript below, so the search goes by the record's agent.
  for (const char* id : {"session-2", "session-4", "session-5"}) {
    store_.running[id] = new_live_session(Host::Claude, std::nullopt, kStatusNow - seconds(30));
  }
  store_.running["session-9"] =
      new_live_session(Host::Codex, std::nullopt, kStatusNow);  // no record

  // The folder is named after the session's cwd with dashes for slashes, /w/a becoming -w-a, and
  // the file after the session id.
  const fs::path claude_file = store_.transcript_roots.claude / "-w-a" / "4f1c.jsonl";
  write_file(claude_file, "{}\n");
  // The day is taken from the start of the run, 30 seconds before the pass, not from the pass
  // itself.
  const fs::path day = codex_day_folder(store_.transcript_roots.codex, kStatusNow - seconds(30));
  const std::string line = R"({"type":"session_meta","payload":{"id":"ID","cwd":"/w/a"}})";
  // Both transcripts name the same folder and lie in the same day. c-old already belongs to
  // session-3, which leaves c-new as the only one session-4 may claim.
  for (const char* id : {"c-old", "c-new"}) {
    std::string text = line;
    text.replace(text.find("ID"), 2, id);
    write_file(day / ("rollout-" + std::string(id) + ".jsonl"), text + "\n");
  }

  refresh_session_statuses(store_, kStatusNow);
  EXPECT_FALSE(store_.unsaved.empty());
  EXPECT_EQ(claude.session_file, claude_file.string());
  EXPECT_EQ(claude.updated_at, session_time_text(kStatusNow));
  EXPECT_EQ(codex.session_id, "c-new");
  EXPECT_EQ(codex.session_file, (day / "rollout-c-new.jsonl").string());
  // No transcript is named "none", so the record stays as it was, while the live entry still moves
  // to Running with the time of the pass.
  EXPECT_EQ(gone.session_file, std::nullopt);
  EXPECT_EQ(gone.updated_at, std::nullopt);
  EXPECT_EQ(store_.running.at("session-5").state, SessionState::Running);
  EXPECT_EQ(store_.running.at("session-5").updated_at, session_time_text(kStatusNow));

  // Known transcripts are not searched again.
  store_.unsaved.clear();
  // If the pass looked again it would find nothing here, so the path that stays in the record
  // proves there was no second search.
  fs::remove(claude_file);
  refresh_session_statuses(store_, kStatusNow + seconds(1));
  EXPECT_TRUE(store_.unsaved.empty());
  EXPECT_EQ(claude.session_file, claude_file.string());
}

TEST_F(SessionStatusTest, TheEndOfATerminalKeepsTheLastActivityAndDeletesTheStatusFile) {
  add("session-2", Host::Omp);
  run_omp("session-2").connection_id = "conn";
  write_store_file();
  // At 9 seconds the report is too old to give a state, yet its time is still the last known
  // activity and has to reach the record.
  write_file(status_file(), report("working", at(seconds(9))));
  SharedSessionStore shared;
  shared.store = std::move(store_);

  ::testing::internal::CaptureStderr();
  remove_status_file(shared, "session-2", kStatusNow);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const SessionRecord& ended = shared.store.db.sessions.at("session-2");
  EXPECT_TRUE(shared.store.running.empty());
  EXPECT_EQ(ended.updated_at, at(seconds(9)));
  EXPECT_FALSE(fs::exists(status_file()));
  EXPECT_TRUE(shared.store.unsaved.empty());
  EXPECT_NE(read_file(shared.store.file).find(at(seconds(9))), std::string::npos);
  EXPECT_EQ(session_views(shared.store).front().state, SessionState::Ended);

  // Without a live entry nothing happens.
  ::testing::internal::CaptureStderr();
  remove_status_file(shared, "session-2", kStatusNow);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SessionStatusTest, AStatusFileGoneOrUndeletableAtTheEnd) {
  add("session-2", Host::Omp);
  run_omp("session-2");
  add("session-3", Host::Omp);
  store_.running["session-3"] =
      new_live_session(Host::Omp, dir_ / "sessions" / "status" / "1-1.json", kStatusNow);
  // Writing below the path turns 1-1.json into a folder with content, which cannot be deleted as a
  // file.
  write_file(dir_ / "sessions" / "status" / "1-1.json" / "inside", "x");  // a folder
  SharedSessionStore shared;
  shared.store = std::move(store_);

  ::testing::internal::CaptureStderr();
  remove_status_file(shared, "session-2", kStatusNow);
  remove_status_file(shared, "session-3", kStatusNow);
  // One message for two ended sessions: session-2 never had a status file, and a missing file is
  // no error. Both live entries go either way.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Cannot remove session status file " +
                (dir_ / "sessions" / "status" / "1-1.json").string() +
                ": Is a directory (os error 21)\n");
  EXPECT_TRUE(shared.store.running.empty());
}

TEST_F(SessionStatusTest, AFailedSaveAtTheEndIsPrintedAndLeftForTheNextPass) {
  add("session-2", Host::Claude);
  store_.running["session-2"] = new_live_session(Host::Claude, std::nullopt, kStatusNow);
  // A plain file where the folder belongs makes every path below it fail with ENOTDIR, so the save
  // cannot succeed.
  write_file(dir_ / "sessions", "not a folder");
  SharedSessionStore shared;
  shared.store = std::move(store_);

  ::testing::internal::CaptureStderr();
  remove_status_file(shared, "session-2", kStatusNow);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "Cannot save Velorin projects and sessions to " + shared.store.file.string() +
                         ": Not a directory (os error 20)\n");
  // The id stays in the set and the time stays in memory, so a later save still has the change to
  // write.
  EXPECT_TRUE(shared.store.unsaved.contains("session-2"));
  EXPECT_EQ(shared.store.db.sessions.at("session-2").updated_at, session_time_text(kStatusNow));
}

TEST_F(SessionStatusTest, ViewsShowTheLiveStateOrWhetherTheSessionEverRan) {
  SessionRecord& fresh = add("session-2", Host::Codex);
  fresh.started = false;
  fresh.updated_at = "2026-01-05T09:30:00+00:00";
  SessionRecord& stopped = add("session-3", Host::Claude);
  stopped.session_id = "4f1c";
  stopped.session_file = (dir_ / "t.jsonl").string();
  write_file(dir_ / "t.jsonl", "{}\n");
  add("session-4", Host::Omp);
  LiveSession& live = run_omp("session-4");
  live.state = SessionState::Waiting;
  live.connection_id = "conn-1";
  live.updated_at = "2026-01-05T09:59:59+00:00";

  // The views come in the order of the ids, which the indexes below rely on: session-2, session-3,
  // session-4.
  auto views = session_views(store_);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].state, SessionState::Unknown);
  EXPECT_FALSE(views[0].can_resume);
  EXPECT_EQ(views[0].updated_at, "2026-01-05T09:30:00+00:00");
  EXPECT_EQ(views[1].state, SessionState::Ended);
  EXPECT_TRUE(views[1].can_resume);
  EXPECT_EQ(views[1].connection_id, std::nullopt);
  EXPECT_EQ(views[2].state, SessionState::Waiting);
  EXPECT_EQ(views[2].connection_id, "conn-1");
  EXPECT_EQ(views[2].updated_at, "2026-01-05T09:59:59+00:00");
  EXPECT_FALSE(views[2].can_resume);

  // A deleted transcript: the session can no longer be resumed.
  fs::remove(dir_ / "t.jsonl");
  // The transcript is looked for on each call, so the answer changes although nothing in the store
  // did.
  EXPECT_FALSE(session_views(store_)[1].can_resume);
}

}  // namespace
}  // namespace velorin
