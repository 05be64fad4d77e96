/*
 * Checks the database in sessions.json from loading through changing to sharing it between
 * processes. A change is made on what the file holds at that moment, gets its number from the
 * counter, is written, and is undone in memory if the write fails. Two stores loaded from one
 * folder stand for two processes: they share only the files there, namely the database, the id
 * counter sessions.json.next-id and the runner marks. A store learns of the other's writes through
 * follow_sessions_file, after which restore_vanished_records and take_lost_connections settle what
 * becomes of sessions still running.
 */
#include "sessions/session_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"
#include "sessions/session_runner_mark.h"
#include "sessions/session_status.h"
#include "sessions/sessions_page_state.h"
#include "sessions/vanished_records.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string store_fixture(const std::string& name) {
  return read_file(fs::path(VELORIN_TEST_FIXTURES) / "sessions" / name);
}

// Takes the requested folder as it stands when absolute, as the git check
// would for the space's own folder.
Result<fs::path, std::string> plain_folder(const std::optional<fs::path>&, const fs::path&,
                                           const fs::path& requested) {
  // Failing on a relative path gives tests a refusal from the resolver without running git, while
  // the common folder and the space's path are ignored.
  if (!requested.is_absolute()) return Err{std::string("not a folder of the project")};
  return requested;
}

// No file exists after set-up. Tests that start with load_session_store therefore begin with an
// empty database, and those that use load_text begin with the text they pass.
class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { set_current_language(MessageLanguage::English); }

  fs::path folder() const { return dir_ / "sessions"; }
  fs::path file() const { return folder() / "sessions.json"; }

  SessionStore load_text(std::string_view text) {
    write_file(file(), text);
    return load_session_store(folder(), dir_ / "home");
  }

  TempDir dir_;
};

// Database texts with one space record "S" and one session record "R" put
// in place; nextId N.
std::string database(std::string_view next_id, std::string_view spaces,
                     std::string_view sessions = "{}") {
  // The parts go in as raw JSON. The counter is text so that a case can give numbers up to the end
  // of the 64-bit range.
  return std::string(R"({"version": 1, "nextId": )") + std::string(next_id) + R"(, "spaces": )" +
         std::string(spaces) + R"(, "sessions": )" + std::string(sessions) + "}";
}

constexpr std::string_view kSpace1 =
    R"({"space-1": {"id": "space-1", "name": "a", "path": "/w/a"}})";

// The record is always session-2 in space-1, so a file built with it loads only with kSpace1
// beside it and a nextId of at least 3.
std::string session_of(std::string_view body) {
  return std::string(R"({"session-2": {"id": "session-2", "spaceId": "space-1", )") +
         std::string(body) + "}}";
}

// Each text either loads or leaves an empty database and a message. After the prefix an id needs a
// number, with at most one plus sign and any leading zeros, from 1 to below nextId: with nextId 4,
// space-3 would pass while space-0 and space-4 do not. 18446744073709551616 is 2 to the power of
// 64, one more than the counter's type can hold.
TEST_F(SessionStoreTest, LoadsOrRefusesEachFileWithItsText) {
  const std::string invalid = "Invalid " + file().string() + ": ";
  const std::string unchanged = ". The file has not been changed.";
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: loads
  };
  // Two spaces are duplicates when their common folders match, or their paths when neither has
  // one, ignoring case and a final slash. A common folder never matches a plain path, even with
  // the same text. In "session without started" the indentation counts: 11 spaces, 13 characters
  // for the key and 22 for the value put the closing brace at column 47, where the reader notices
  // the missing field.
  const std::vector<Case> cases = {
      {"plus sign and leading zeros", store_fixture("plus-sign-id.json"), ""},
      {"version 2", store_fixture("version-2.json"),
       invalid + "unsupported spaces format version 2" + unchanged},
      {"key differs from id",
       database("4", R"({"space-1": {"id": "space-3", "name": "a", "path": "/w/a"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"minus sign",
       database("4", R"({"space--1": {"id": "space--1", "name": "a", "path": "/w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"nothing after the prefix",
       database("4", R"({"space-": {"id": "space-", "name": "a", "path": "/w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"only a plus sign",
       database("4", R"({"space-+": {"id": "space-+", "name": "a", "path": "/w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"two plus signs",
       database("4", R"({"space-++1": {"id": "space-++1", "name": "a", "path": "/w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"number 0", database("4", R"({"space-0": {"id": "space-0", "name": "a", "path": "/w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"number not below nextId",
       database("4", R"({"space-4": {"id": "space-4", "name": "a", "path": "/w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"number overflows",
       database("18446744073709551615",
                R"({"space-18446744073709551616": {"id": "space-18446744073709551616",
                    "name": "a", "path": "/w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"relative path",
       database("4", R"({"space-1": {"id": "space-1", "name": "a", "path": "w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"relative commonDir",
       database("4", R"({"space-1": {"id": "space-1", "name": "a", "path": "/w",
                         "commonDir": ".git"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"empty name", database("4", R"({"space-1": {"id": "space-1", "name": "", "path": "/w"}})"),
       invalid + "invalid linked project record" + unchanged},
      {"paths differing in case",
       database("4", R"({"space-1": {"id": "space-1", "name": "a", "path": "/w/Api"},
                         "space-2": {"id": "space-2", "name": "a", "path": "/w/api/"}})"),
       invalid + "duplicate linked project identity" + unchanged},
      {"one common folder",
       database("4", R"({"space-1": {"id": "space-1", "name": "a", "path": "/w/a",
                                     "commonDir": "/w/a/.git"},
                         "space-2": {"id": "space-2", "name": "b", "path": "/w/b",
                                     "commonDir": "/w/A/.git"}})"),
       invalid + "duplicate linked project identity" + unchanged},
      {"common folder beside a plain folder of the same path",
       database("4", R"({"space-1": {"id": "space-1", "name": "a", "path": "/w/a",
                                     "commonDir": "/w/a"},
                         "space-2": {"id": "space-2", "name": "a", "path": "/w/a"}})"),
       ""},
      {"paths whose names differ only in where they are cut",
       database("4", R"({"space-1": {"id": "space-1", "name": "a", "path": "/w/ab"},
                         "space-2": {"id": "space-2", "name": "a", "path": "/w/a/b"}})"),
       ""},
      {"session without agent", database("4", kSpace1, session_of(R"("cwd": "/w/a",
           "createdAt": "2026-01-05T10:00:00Z", "started": false)")),
       ""},
      {"createdAt not a date", database("4", kSpace1, session_of(R"("cwd": "/w/a",
           "createdAt": "yesterday", "started": false)")),
       invalid + "invalid owned session record" + unchanged},
      {"unknown space", database("4", kSpace1, R"({"session-2": {"id": "session-2",
           "spaceId": "space-9", "cwd": "/w/a", "createdAt": "2026-01-05T10:00:00Z",
           "started": false}})"),
       invalid + "invalid owned session record" + unchanged},
      {"relative cwd", database("4", kSpace1, session_of(R"("cwd": "a",
           "createdAt": "2026-01-05T10:00:00Z", "started": false)")),
       invalid + "invalid owned session record" + unchanged},
      {"session number not below nextId", database("2", kSpace1, session_of(R"("cwd": "/w/a",
           "createdAt": "2026-01-05T10:00:00Z", "started": false)")),
       invalid + "invalid owned session record" + unchanged},
      {"nextId 0", database("0", "{}"), invalid + "invalid next record ID" + unchanged},
      {"session without started", database("4", kSpace1, session_of(R"("cwd": "/w/a",
           "createdAt": "2026-01-05T10:00:00Z")")),
       "Cannot load " + file().string() + ": missing field `started` at line 2 column 47" +
           unchanged},
      {"not JSON", "{\"version\": 1,", "Cannot load " + file().string() + ": "},
      {"not UTF-8", "{\"version\": 1, \"x\": \"\xff\"}",
       "Cannot read " + file().string() + ": stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SessionStore store = load_text(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(store.load_error, std::nullopt) << c.name;
    } else {
      // Has to stop the test here, since the lines below read the text of the error.
      ASSERT_TRUE(store.load_error.has_value()) << c.name;
      // The JSON reader's own wording follows "Cannot load ...: " unchecked
      // for broken syntax.
      EXPECT_EQ(store.load_error->substr(0, c.error.size()), c.error) << c.name;
      if (c.name != "not JSON") {
        EXPECT_EQ(*store.load_error, c.error) << c.name;
      }
      // Nothing of a refused file is kept, not even the records that were valid in it.
      EXPECT_EQ(store.db, Database{}) << c.name;
    }
  }
}

TEST_F(SessionStoreTest, PlusSignIdsKeepTheirTextAndNumbers) {
  SessionStore store = load_text(store_fixture("plus-sign-id.json"));
  ASSERT_EQ(store.load_error, std::nullopt);
  // Ids are parsed for their number but never rewritten: "space-+5" counts as 5, just below the
  // counter of 6, and stays the key under which the space is found. "session-004" keeps its zeros
  // in the same way.
  EXPECT_EQ(store.db.next_id, 6u);
  ASSERT_TRUE(store.db.spaces.contains("space-+5"));
  EXPECT_EQ(store.db.sessions.at("session-004").agent, Host::Omp);
  // The next record takes the counter's number, not one after the highest id.
  auto view = create_space_record(store, {"/w/other", std::nullopt});
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->id, "space-6");
}

TEST_F(SessionStoreTest, AFileThatCannotBeReadIsReportedWithoutBlocking) {
  // A folder at the file's own path, so opening may work but reading cannot.
  fs::create_directories(file());
  SessionStore as_folder = load_session_store(folder(), std::nullopt);
  EXPECT_EQ(as_folder.load_error,
            "Cannot read " + file().string() + ": Is a directory (os error 21)");

  fs::remove(file());
  // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
  // here, so a loader that did not guard against this would hang the test.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  SessionStore as_fifo = load_session_store(folder(), std::nullopt);
  EXPECT_EQ(as_fifo.load_error, "Cannot read " + file().string() + ": Not a regular file");
}

TEST_F(SessionStoreTest, ABrokenFileIsNeverWrittenAndEveryChangeRepliesWithItsError) {
  const std::string original = store_fixture("version-2.json");
  SessionStore store = load_text(original);
  const std::string error = "Invalid " + file().string() +
                            ": unsupported spaces format version 2. The file has not been changed.";
  ASSERT_EQ(store.load_error, error);
  EXPECT_TRUE(store.db.spaces.empty());

  EXPECT_EQ(store_error(store), error);
  EXPECT_EQ(create_space_record(store, {"/w/new", std::nullopt}).error(), error);
  // The store is empty, so space-1 does not exist either. Getting the load error rather than
  // "Project no longer exists" shows that the load error is checked first.
  EXPECT_EQ(
      create_session_record(store, "space-1", "/home/ann/notes", Host::Codex, "hi", plain_folder)
          .error(),
      error);
  EXPECT_EQ(unlink_space(store, "space-1").error(), error);
  EXPECT_EQ(remove_session_record(store, "session-2").error(), error);
  EXPECT_EQ(save_session_statuses(store).error(), error);
  // Gives save_if_changed something to write; with an empty set it would have no reason to try.
  store.unsaved.insert("session-2");
  SharedSessionStore shared;
  shared.store = std::move(store);
  EXPECT_EQ(save_if_changed(shared).status.error(), error);

  EXPECT_EQ(read_file(file()), original);
  // The counter is still at its starting value: the refused changes took no number.
  EXPECT_EQ(shared.store.db.next_id, 1u);
}

TEST_F(SessionStoreTest, NoFileStartsEmptyAndTheFirstSpaceIsSpace1) {
  SessionStore store = load_session_store(folder(), std::nullopt);
  ASSERT_EQ(store.load_error, std::nullopt);
  auto view = create_space_record(store, {"/home/ann/notes", std::nullopt});
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->id, "space-1");
  EXPECT_EQ(view->name, "notes");
  EXPECT_FALSE(view->git);
  EXPECT_TRUE(store.unsaved.empty());
  // Compares the whole text, which pins the two-space indentation, the order of the keys and the
  // lack of a final newline, and shows that an absent common folder is left out rather than
  // written as null.
  EXPECT_EQ(read_file(file()), R"({
  "version": 1,
  "nextId": 2,
  "spaces": {
    "space-1": {
      "id": "space-1",
      "name": "notes",
      "path": "/home/ann/notes"
    }
  },
  "sessions": {}
})");
}

// A space is known by its common git folder if it has one and by its path otherwise. Linking a
// known identity again returns the existing space.
TEST_F(SessionStoreTest, ALinkedIdentityGivesTheExistingSpaceWithoutUsingANumber) {
  SessionStore store = load_session_store(folder(), std::nullopt);
  ASSERT_TRUE(create_space_record(store, {"/w/Api", fs::path("/w/Api/.git")}).ok());
  ASSERT_TRUE(create_space_record(store, {"/w/notes", std::nullopt}).ok());
  const std::string saved = read_file(file());

  struct Case {
    FolderToLink folder;
    std::string id;
  };
  // The first folder has a new path but shares space-1's common folder apart from case. The second
  // is space-2's path in capitals with a slash. The third has space-2's path, but its common
  // folder makes it a different identity, so it gets a number of its own.
  const std::vector<Case> cases = {
      {{"/w/api-feature", fs::path("/w/api/.git")}, "space-1"},  // another worktree
      {{"/w/NOTES/", std::nullopt}, "space-2"},
      {{"/w/notes", fs::path("/w/notes/.git")}, "space-3"},  // a repository now: new identity
  };
  for (const auto& c : cases) {
    auto view = create_space_record(store, c.folder);
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view->id, c.id) << c.folder.path;
  }
  // Numbers 1 to 3 are used, so the two repeated links took none; had they done so, this would be
  // 6.
  EXPECT_EQ(store.db.next_id, 4u);
  EXPECT_EQ(store.db.spaces.size(), 3u);
  EXPECT_NE(read_file(file()), saved);
}

TEST_F(SessionStoreTest, SpaceNamesComeFromTheLastComponent) {
  SessionStore store = load_session_store(folder(), std::nullopt);
  struct Case {
    std::string path;
    std::string name;
  };
  // "/" and a path ending in ".." have no name to take, so the whole path serves as one. The byte
  // \xff is not valid UTF-8 and turns into the replacement character, whose three bytes are ef bf
  // bd.
  const std::vector<Case> cases = {
      {"/w/proj/", "proj"},
      {"/", "/"},
      {"/w/x/..", "/w/x/.."},
      {"/w/caf\xc3\xa9", "caf\xc3\xa9"},
      {"/w/bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    auto view = create_space_record(store, {c.path, std::nullopt});
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view->name, c.name) << c.path;
  }
}

TEST_F(SessionStoreTest, AFailedSaveUndoesTheChangeAndTheCounterUntilASaveSucceeds) {
  SessionStore store = load_text(store_fixture("sessions.json"));
  ASSERT_EQ(store.load_error, std::nullopt);
  // Includes next_id, so the comparisons below also show that a failed change gives its number
  // back.
  const Database before = store.db;

  // The sessions folder becomes a file: every write fails with ENOTDIR.
  fs::rename(folder(), dir_ / "moved");
  write_file(folder(), "not a folder");
  const std::string error = "Cannot save Velorin projects and sessions to " + file().string() +
                            ": Not a directory (os error 20)";

  EXPECT_EQ(create_space_record(store, {"/w/new", std::nullopt}).error(), error);
  EXPECT_EQ(store.db, before);
  EXPECT_EQ(store.last_save_error, error);

  // Adding a session, unlinking and removing each have their own way of undoing, so all of them
  // are tried against the same snapshot.
  EXPECT_EQ(create_session_record(store, "space-2", "/home/ann/notes", Host::Omp, std::nullopt,
                                  plain_folder)
                .error(),
            error);
  EXPECT_EQ(unlink_space(store, "space-10").error(), error);
  EXPECT_EQ(remove_session_record(store, "session-3").error(), error);
  EXPECT_EQ(store.db, before);

  // Once writing works again, the next change reaches the file with the
  // number the failed ones did not use, and clears the error.
  fs::remove(folder());
  fs::rename(dir_ / "moved", folder());
  auto view = create_space_record(store, {"/w/new", std::nullopt});
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->id, "space-" + std::to_string(before.next_id));
  EXPECT_EQ(store_error(store), std::nullopt);
  // Built by hand from the snapshot and compared with a fresh load, so it is the file that is
  // checked and not the store's memory.
  Database expected = before;
  expected.next_id = before.next_id + 1;
  expected.spaces.emplace(view->id, SpaceRecord{view->id, "new", "/w/new", std::nullopt});
  EXPECT_EQ(load_session_store(folder(), std::nullopt).db, expected);
}

TEST_F(SessionStoreTest, CreatesSessionRecordsWithTitlesAndNumbersAfterTheChecks) {
  SessionStore store = load_text(store_fixture("sessions.json"));
  ASSERT_EQ(store.load_error, std::nullopt);

  EXPECT_EQ(create_session_record(store, "space-9", "/w", Host::Codex, std::nullopt, plain_folder)
                .error(),
            "Project no longer exists");
  // The resolver's message is passed on word for word. Like the unknown project before it, this
  // refusal comes before a number is taken, which is why the counter still reads 12.
  EXPECT_EQ(
      create_session_record(store, "space-2", "relative", Host::Codex, std::nullopt, plain_folder)
          .error(),
      "not a folder of the project");
  EXPECT_EQ(store.db.next_id, 12u);

  // The 250 milliseconds show that the time of creation is kept to the fraction; they come back as
  // ".250" below.
  const auto now =
      system_clock::time_point(std::chrono::seconds(1767607200)) + std::chrono::milliseconds(250);
  auto view =
      create_session_record(store, "space-2", "/home/ann/notes", Host::Claude,
                            "\n  Fix the login form  \r\nthen the tests", plain_folder, now);
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->id, "session-12");
  EXPECT_EQ(view->state, SessionState::Unknown);
  EXPECT_FALSE(view->can_resume);
  EXPECT_EQ(view->connection_id, std::nullopt);
  EXPECT_EQ(view->title, "Fix the login form");
  EXPECT_EQ(view->created_at, "2026-01-05T10:00:00.250+00:00");

  const SessionRecord& record = store.db.sessions.at("session-12");
  // The title is a trimmed copy of the first line with text in it. The prompt itself is stored as
  // given, with its blank first line and both kinds of line end.
  EXPECT_EQ(record.prompt, "\n  Fix the login form  \r\nthen the tests");
  EXPECT_FALSE(record.started);
  EXPECT_EQ(record.cwd, "/home/ann/notes");
  EXPECT_EQ(store.db.next_id, 13u);
  auto reloaded = load_session_store(folder(), std::nullopt);
  EXPECT_EQ(reloaded.db, store.db);

  auto blank = create_session_record(store, "space-2", "/home/ann/notes", Host::Codex, " \t\n ",
                                     plain_folder);
  ASSERT_TRUE(blank.ok());
  // A prompt of nothing but white space is stored as no prompt at all.
  EXPECT_EQ(store.db.sessions.at(blank->id).prompt, std::nullopt);
  EXPECT_EQ(blank->title, std::nullopt);
}

TEST_F(SessionStoreTest, APlainFolderSpaceRunsSessionsInItsOwnFolderOnly) {
  SessionStore store = load_session_store(folder(), std::nullopt);
  fs::create_directories(dir_ / "project" / "sub");
  // The temporary folder may be reached through a symbolic link. The resolved path makes sure the
  // space and the request name the folder in the same way.
  const fs::path project = fs::canonical(dir_ / "project");
  auto space = create_space_record(store, {project, std::nullopt});
  ASSERT_TRUE(space.ok()) << space.error();

  // No resolver is passed, so this is the built-in check of the folder at work, which is why real
  // folders are made above.
  auto own = create_session_record(store, space->id, project.string(), Host::Codex, std::nullopt);
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ(own->cwd, project.string());
  const std::uint64_t next = store.db.next_id;
  EXPECT_EQ(
      create_session_record(store, space->id, (project / "sub").string(), Host::Codex, std::nullopt)
          .error(),
      "A project that is not a Git repository runs sessions in its own folder.");
  EXPECT_EQ(store.db.next_id, next);
}

TEST(SessionTitle, FirstNonBlankLineTrimmedAndCutAt60Characters) {
  const std::string sixty(60, 'x');
  // 61 characters but 63 bytes, as each accented letter takes two. Counting bytes would cut in the
  // wrong place and could split a letter.
  const std::string accents = std::string(59, 'a') + "\xc3\xa9\xc3\xa9";  // 61 characters
  struct Case {
    Host agent;
    std::string prompt;
    std::optional<std::string> title;
  };
  // Trimming covers the no-break space and the wide ideographic space as well as ASCII. Exactly 60
  // characters stay whole; with 61 the first 60 are kept and an ellipsis is added, making 61
  // again. An Omp session gets no title from its prompt.
  const std::vector<Case> cases = {
      {Host::Claude, "  \n\u00a0 Short sentence \u3000\nmore", "Short sentence"},
      {Host::Codex, sixty, sixty},
      {Host::Codex, sixty + "y", sixty + "\u2026"},
      {Host::Claude, accents, std::string(59, 'a') + "\xc3\xa9\u2026"},
      {Host::Claude, "   ", std::nullopt},
      {Host::Omp, "A prompt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session_title(c.agent, c.prompt), c.title) << c.prompt;
}

TEST_F(SessionStoreTest, UnlinkAndRemoveRefuseWhatIsStillInUse) {
  SessionStore store = load_text(store_fixture("sessions.json"));
  ASSERT_EQ(store.load_error, std::nullopt);

  // session-3 was never started, and still holds its space.
  EXPECT_EQ(unlink_space(store, "space-2").error(),
            "Remove this project's sessions before unlinking its repository.");
  // An entry in the store's own running map is enough to block a removal, even one with no process
  // or mark behind it.
  store.running["session-3"] = LiveSession{};
  EXPECT_EQ(remove_session_record(store, "session-3").error(),
            "Session process has not finished stopping");
  store.running.clear();
  // Another process that runs it holds its mark: its record stays.
  SessionStore other = load_session_store(folder(), std::nullopt);
  auto mark = take_session_runner_mark(other.file, "session-3", MarkUse::Run);
  ASSERT_TRUE(mark.ok()) << mark.error();
  // The mark belongs to whoever took it, so this store is refused as well, although both stores
  // look at the same file.
  EXPECT_EQ(take_session_runner_mark(store.file, "session-3", MarkUse::Run).error(),
            "This session is already running or changing state");
  EXPECT_EQ(remove_session_record(store, "session-3").error(),
            "Session process has not finished stopping");
  EXPECT_TRUE(store.db.sessions.contains("session-3"));
  // Lets go of the mark. Nothing else changes between the refused removal above and the one that
  // now succeeds.
  mark->reset();
  ASSERT_TRUE(remove_session_record(store, "session-3").ok());
  EXPECT_EQ(remove_session_record(store, "session-3").error(), "Session no longer exists");
  // session-3 was the last session in space-2, so the same unlink that was refused at the start
  // now goes through.
  ASSERT_TRUE(unlink_space(store, "space-2").ok());
  EXPECT_EQ(unlink_space(store, "space-2").error(), "Project no longer exists");
  EXPECT_EQ(load_session_store(folder(), std::nullopt).db, store.db);
}

// A removal takes the session's mark before it waits for the file's lock
// and keeps it until the record is gone, so no start can slip in between;
// a mark another process holds is neither overridden nor deleted.
TEST_F(SessionStoreTest, ARemovalHoldsTheSessionsMarkUntilTheRecordIsGone) {
  SessionStore store = load_text(store_fixture("sessions.json"));
  ASSERT_EQ(store.load_error, std::nullopt);
  const fs::path lock_file = session_runner_mark_path(store.file, "session-3");

  SessionStore other = load_session_store(folder(), std::nullopt);
  {
    // Lives only inside this block, so the mark is free again when the second half begins.
    auto running = take_session_runner_mark(other.file, "session-3", MarkUse::Run);
    ASSERT_TRUE(running.ok()) << running.error();
    EXPECT_EQ(remove_session_record(store, "session-3").error(),
              "Session process has not finished stopping");
    EXPECT_TRUE(fs::exists(lock_file)) << "the removal deleted a lock another process holds";
  }

  // With the file's lock taken here, the removal below gets as far as its mark and then has to
  // wait, which keeps that moment open long enough to look at it.
  auto held = lock_file_for_update(file());
  ASSERT_TRUE(held.ok()) << held.error().message();
  // Needs its own thread: called directly it would wait for a lock that this thread holds.
  auto removing =
      std::async(std::launch::async, [&] { return remove_session_record(store, "session-3"); });
  // Waits for the removal to take its mark before anything is tried against it. lock_is_held is
  // given the path without its extension, unlike the check for the file itself.
  ASSERT_TRUE(
      testing::eventually([&] { return lock_is_held(fs::path(lock_file).replace_extension()); }));
  // A start in another process, while the removal waits for the file.
  EXPECT_EQ(take_session_runner_mark(other.file, "session-3", MarkUse::Run).error(),
            "This session is already running or changing state");
  // A second removal says what it waits for.
  EXPECT_EQ(remove_session_record(other, "session-3").error(),
            "Another removal of this session is under way");
  *held = FileLock();
  // The empty lock assigned above releases the file, so the removal can finish. Its result has to
  // be fetched before the file is looked at again.
  ASSERT_TRUE(removing.get().ok());
  EXPECT_FALSE(load_session_store(folder(), std::nullopt).db.sessions.contains("session-3"));
  // After a removal the mark's own file goes too, since no record is left that could use it.
  EXPECT_FALSE(fs::exists(lock_file));
}

// git (and the login shell that finds it) can take seconds: the session's
// folder is resolved while neither the file's lock, which other processes
// wait for, nor the store's lock, which the page's answers wait for, is
// held. What the space was resolved from must still hold under the lock.
TEST_F(SessionStoreTest, TheSessionsFolderIsResolvedWithoutHoldingALock) {
  SharedSessionStore shared;
  shared.store = load_text(database("3", kSpace1));
  std::vector<std::string> held;
  std::function<void()> meanwhile;
  // Stands in for the git check and tests from inside that call whether each lock could be taken.
  // A lock that is busy is noted in held; one that is free is given back at once.
  auto resolve = [&](const std::optional<fs::path>& common, const fs::path& space,
                     const fs::path& requested) {
    // A wait of zero makes this a question rather than a wait: it fails right away if the lock is
    // taken.
    if (!lock_file_for_update(file(), std::chrono::milliseconds(0)).ok()) held.push_back("file");
    if (shared.lock.try_lock()) {
      shared.lock.unlock();
    } else {
      held.push_back("store");
    }
    if (meanwhile) meanwhile();
    return plain_folder(common, space, requested);
  };
  auto made = create_session_record(shared, "space-1", "/w/a", Host::Codex, std::nullopt, resolve);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made->id, "session-3");
  // The overload for a store that is not shared has to keep the same rule for the file's lock.
  auto alone =
      create_session_record(shared.store, "space-1", "/w/a", Host::Codex, std::nullopt, resolve);
  ASSERT_TRUE(alone.ok()) << alone.error();
  EXPECT_EQ(held, std::vector<std::string>{});

  // Another process moves the space while git runs: nothing is added.
  const std::string moved =
      database("9", R"({"space-1": {"id": "space-1", "name": "b", "path": "/w/b"}})");
  // Runs after the space was read and before the change is made. Only a second look at the space
  // under the lock can notice that space-1 now lies at /w/b.
  meanwhile = [&] { write_file(file(), moved); };
  auto refused =
      create_session_record(shared, "space-1", "/w/a", Host::Codex, std::nullopt, resolve);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Project no longer exists");
  EXPECT_EQ(read_file(file()), moved);
}

TEST_F(SessionStoreTest, TheLastNumberIsHandedOutAndThenTheCounterIsExhausted) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The counter starts at 18446744073709551614. Giving that number out moves it to the largest
  // value of its type, which is itself never given out because the counter could not move past it.
  SessionStore store = load_text(database(std::to_string(max - 1), "{}"));
  ASSERT_EQ(store.load_error, std::nullopt);
  auto last = create_space_record(store, {"/w/a", std::nullopt});
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->id, "space-18446744073709551614");
  EXPECT_EQ(create_space_record(store, {"/w/b", std::nullopt}).error(),
            "Velorin record IDs are exhausted");
  EXPECT_EQ(
      create_session_record(store, last->id, "/w/a", Host::Omp, std::nullopt, plain_folder).error(),
      "Velorin record IDs are exhausted");
  EXPECT_EQ(store.db.next_id, max);
  // A file whose counter is used up is still valid; its records stay readable and only new ones
  // are refused.
  EXPECT_EQ(load_session_store(folder(), std::nullopt).load_error, std::nullopt);
}

TEST_F(SessionStoreTest, ACommonFolderThatIsNotUtf8CannotBeSaved) {
  SessionStore store = load_session_store(folder(), std::nullopt);
  // JSON text must be valid UTF-8, and a common folder is not converted to make it fit, since the
  // identity of the space depends on it. A path with the same byte is accepted in the test of
  // space names.
  auto view = create_space_record(store, {"/w/a", fs::path("/w/\xff/.git")});
  EXPECT_EQ(view.error(), "Cannot save Velorin projects and sessions to " + file().string() +
                              ": path contains invalid UTF-8 characters");
  EXPECT_TRUE(store.db.spaces.empty());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SessionStoreTest, TwoCopiesOfOneFileEachChangeWhatTheOtherWrote) {
  // The desktop's copy and a velorin-cmd run's, both read before either
  // changed anything.
  SessionStore desktop = load_session_store(folder(), std::nullopt);
  SessionStore script = load_session_store(folder(), std::nullopt);

  auto space = create_space_record(script, {"/w/a", std::nullopt});
  ASSERT_TRUE(space.ok()) << space.error();
  // The desktop's copy has no space yet; its change is made on the file.
  auto session =
      create_session_record(desktop, space->id, "/w/a", Host::Codex, std::nullopt, plain_folder);
  ASSERT_TRUE(session.ok()) << session.error();
  // Number 1 went to the script's space, so the desktop took its number from the file. Its own
  // copy, loaded before that, would have given 1 again.
  EXPECT_EQ(session->id, "session-2");
  auto other = create_space_record(desktop, {"/w/b", std::nullopt});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->id, "space-3");
  EXPECT_EQ(desktop.db, load_session_store(folder(), std::nullopt).db);

  // The script's copy follows the file and counts what it took over; its
  // own writes are not counted.
  const std::uint64_t before = script.outside_changes;
  EXPECT_TRUE(follow_sessions_file(script));
  EXPECT_EQ(script.outside_changes, before + 1);
  EXPECT_EQ(script.db, desktop.db);
  // The second look finds nothing new, as the first one brought the copy up to date.
  EXPECT_FALSE(follow_sessions_file(script));
  ASSERT_TRUE(unlink_space(script, other->id).ok());
  EXPECT_EQ(script.outside_changes, before + 1);

  // A removal of what the other one removed meanwhile fails and leaves the
  // file as the other one wrote it.
  ASSERT_TRUE(remove_session_record(script, session->id).ok());
  const std::string written = read_file(file());
  EXPECT_EQ(remove_session_record(desktop, session->id).error(), "Session no longer exists");
  EXPECT_EQ(unlink_space(desktop, other->id).error(), "Project no longer exists");
  EXPECT_EQ(read_file(file()), written);
  // Even a change that is refused brings the store up to the file's content, so both copies agree
  // at the end.
  EXPECT_EQ(desktop.db, script.db);
}

// The file of one space and one session, in the form the program writes,
// whose prompt makes it `size` bytes long.
std::string database_of_size(std::size_t size) {
  auto db = decode_database(database("3", kSpace1, session_of(R"("cwd": "/w/a",
      "createdAt": "2026-01-05T10:00:00Z", "started": false, "prompt": "x")")));
  // Measured with a prompt of one x, which is why 1 is added below. If the base were 200 bytes and
  // the size 500, the prompt would get 301 characters and the file 199 + 301 = 500 bytes. Each x
  // is written as one byte. The size must not be smaller than the base, or the unsigned
  // subtraction wraps around.
  const std::size_t base = encode_database(*db)->size();
  db->sessions["session-2"].prompt = std::string(size - base + 1, 'x');
  return *encode_database(*db);
}

TEST_F(SessionStoreTest, NoChangeWritesPastTheLimitAndAnOversizedFileCanStillShrink) {
  const std::string refused = "Cannot save Velorin projects and sessions to " + file().string() +
                              ": the file would be larger than the limit of 16 MiB";
  // Just below the limit: a change that would pass it is refused before
  // anything is written, and leaves the store usable.
  const std::string full = database_of_size(kSessionsFileLimit - 300);
  ASSERT_EQ(full.size(), kSessionsFileLimit - 300);
  SessionStore store = load_text(full);
  ASSERT_EQ(store.load_error, std::nullopt);
  EXPECT_EQ(create_session_record(store, "space-1", "/w/a", Host::Codex, std::string(400, 'y'),
                                  plain_folder)
                .error(),
            refused);
  EXPECT_EQ(create_space_record(store, {std::string("/w/") + std::string(400, 'b'), std::nullopt})
                .error(),
            refused);
  EXPECT_EQ(read_file(file()), full);
  // A change refused for its size is not kept as a save error, because the file itself is fine and
  // smaller changes can still be written.
  EXPECT_EQ(store_error(store), std::nullopt);
  EXPECT_EQ(store.db.next_id, 3u);
  // A change that fits is written.
  ASSERT_TRUE(create_space_record(store, {"/w/c", std::nullopt}).ok());

  // Past the limit (written by hand or by an older version): it is read,
  // nothing may grow it, and removing records shrinks it.
  const std::string over = database_of_size(kSessionsFileLimit + 1000);
  SessionStore oversized = load_text(over);
  ASSERT_EQ(oversized.load_error, std::nullopt);
  // The record is short, but the file is already past the limit, so no growth at all is allowed.
  EXPECT_EQ(create_space_record(oversized, {"/w/d", std::nullopt}).error(), refused);
  EXPECT_EQ(read_file(file()), over);
  ASSERT_TRUE(remove_session_record(oversized, "session-2").ok());
  ASSERT_TRUE(unlink_space(oversized, "space-1").ok());
  // With both records gone only the version, the counter and two empty objects are left.
  EXPECT_LT(fs::file_size(file()), 100u);
  EXPECT_EQ(load_session_store(folder(), std::nullopt).db, oversized.db);
}

// The records of one linked folder with one session, as the desktop holds
// them while that session's terminal runs (connection "7").
class RunningSessionTest : public SessionStoreTest {
 protected:
  void SetUp() override {
    // Has to be called by hand, as this override replaces the base set-up that chooses the
    // language of the messages.
    SessionStoreTest::SetUp();
    desktop_ = load_session_store(folder(), std::nullopt);
    ASSERT_TRUE(create_space_record(desktop_, {"/w/a", std::nullopt}).ok());
    // Fixed to the clock's epoch, so that a test can make another record with the same id and a
    // time that is certain to differ.
    auto made = create_session_record(desktop_, "space-1", "/w/a", Host::Codex, std::nullopt,
                                      plain_folder, system_clock::time_point{});
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_EQ(made->id, "session-2");
    LiveSession entry;
    entry.connection_id = "7";
    entry.state = SessionState::Working;
    // Put straight into the map, with neither a process nor a runner mark. Tests that need a mark
    // add one themselves.
    desktop_.running.emplace("session-2", entry);
  }

  SessionStore desktop_;
};

TEST_F(RunningSessionTest, ARunningSessionWhoseFileVanishedIsRecordedAgainAndIdsGoOn) {
  // Only the database goes; the counter beside it stays.
  fs::remove(file());
  EXPECT_TRUE(follow_sessions_file(desktop_));
  // Writes the records of running sessions back, together with the space they belong to. It comes
  // after the look at the file, which is what finds them missing, and before the lost connections
  // are asked for, or the run could be taken for lost.
  ASSERT_TRUE(restore_vanished_records(desktop_).ok());
  EXPECT_TRUE(take_lost_connections(desktop_).empty());
  EXPECT_TRUE(desktop_.running.contains("session-2"));

  // The file holds the space and the session again, and the next id
  // another process hands out is a new one.
  SessionStore script = load_session_store(folder(), std::nullopt);
  EXPECT_EQ(script.db, desktop_.db);
  ASSERT_TRUE(script.db.sessions.contains("session-2"));
  auto space = create_space_record(script, {"/w/b", std::nullopt});
  ASSERT_TRUE(space.ok());
  // Numbers 1 and 2 are in use again after the restore, so the next one has to be 3.
  EXPECT_EQ(space->id, "space-3");
}

TEST_F(RunningSessionTest, ARunWhoseMarkAnotherProcessTookIsDroppedAsTakenOver) {
  auto mark =
      take_session_runner_mark(file(), "session-2", MarkUse::Run, std::chrono::milliseconds(0));
  ASSERT_TRUE(mark.ok()) << mark.error();
  desktop_.running.at("session-2").runner_mark = *mark;
  // The mark's file is deleted and another process makes and takes the new
  // one before this one looks.
  const fs::path path = session_runner_mark_path(file(), "session-2");
  // Deleting a locked file does not release the lock, which stays with the open file. A file made
  // anew at the same path is a different one, so both sides can hold "the" mark at once; only a
  // check of what now lies at the path can tell who really has it.
  fs::remove(path);
  auto other =
      take_session_runner_mark(file(), "session-2", MarkUse::Run, std::chrono::milliseconds(0));
  ASSERT_TRUE(other.ok()) << other.error();

  drop_runs_taken_elsewhere(desktop_);
  EXPECT_FALSE(desktop_.running.contains("session-2"));
  // A run taken over is reported in a list of its own, apart from lost connections, so a caller
  // can treat the two differently.
  EXPECT_EQ(take_taken_over_connections(desktop_), std::vector<std::string>{"7"});
  EXPECT_TRUE(take_lost_connections(desktop_).empty());
}

TEST_F(RunningSessionTest, ANewRecordUnderARunningSessionsIdIsNeverMergedWithIt) {
  // The file vanishes with the counter beside it, and another process
  // links the folder and makes a session before the desktop looks: the
  // same ids, other records.
  fs::remove(file());
  // Without the counter the other process starts from 1 again, which is how it arrives at the ids
  // the desktop is still using.
  fs::remove(folder() / "sessions.json.next-id");
  SessionStore script = load_session_store(folder(), std::nullopt);
  ASSERT_TRUE(create_space_record(script, {"/w/a", std::nullopt}).ok());
  // Same id, space, folder and agent as the desktop's session. The creation time, one hour after
  // the epoch instead of the epoch itself, is what sets the two records apart.
  auto other = create_session_record(script, "space-1", "/w/a", Host::Codex, std::nullopt,
                                     plain_folder, system_clock::time_point{std::chrono::hours(1)});
  ASSERT_TRUE(other.ok());
  ASSERT_EQ(other->id, "session-2");

  follow_sessions_file(desktop_);
  ASSERT_TRUE(restore_vanished_records(desktop_).ok());
  // The old agent's terminal is ended; the new record is not running.
  EXPECT_EQ(take_lost_connections(desktop_), std::vector<std::string>{"7"});
  EXPECT_FALSE(desktop_.running.contains("session-2"));
  const auto views = session_views(desktop_);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].state, SessionState::Unknown);
  EXPECT_EQ(views[0].connection_id, std::nullopt);

  // Its end writes nothing into the new record, and the desktop's next id
  // is past every id it handed out.
  const std::string written = read_file(file());
  SharedSessionStore shared;
  shared.store = std::move(desktop_);
  // No live entry is left under this id, so the end of the old terminal has nothing to write.
  // Otherwise its last activity would land in a record that belongs to another session.
  remove_status_file(shared, "session-2");
  EXPECT_EQ(read_file(file()), written);
  auto next = create_space_record(shared.store, {"/w/b", std::nullopt});
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->id, "space-3");
}

// A folder where the id counter belongs: a change that hands out an id
// fails naming the counter's file, and one that hands out none neither
// writes the counter nor fails for it.
TEST_F(SessionStoreTest, AFolderAtTheIdCounterFailsOnlyWhatHandsOutAnIdAndIsNamed) {
  SessionStore store = load_session_store(folder(), std::nullopt);
  ASSERT_TRUE(create_space_record(store, {"/w/a", std::nullopt}).ok());
  auto made =
      create_session_record(store, "space-1", "/w/a", Host::Codex, std::nullopt, plain_folder);
  ASSERT_TRUE(made.ok()) << made.error();
  const fs::path counter = folder() / "sessions.json.next-id";
  fs::remove(counter);
  // The folder has content, so it cannot simply be replaced by a file when the counter is written.
  fs::create_directories(counter / "inside");

  EXPECT_EQ(create_space_record(store, {"/w/b", std::nullopt}).error(),
            "Cannot save Velorin projects and sessions to " + counter.string() +
                ": Is a directory (os error 21)");
  store.db.sessions.at(made->id).title = "renamed";
  // Saves the title the way a status pass would. No id is given out on this path, so the blocked
  // counter is not touched.
  store.unsaved.insert(made->id);
  ASSERT_TRUE(save_session_statuses(store).ok());
  ASSERT_TRUE(remove_session_record(store, made->id).ok());
  // Neither of the two successful changes cleared the folder away to make room for a counter.
  EXPECT_TRUE(fs::is_directory(counter / "inside"));
}

// However the file vanishes (deleted, or put back from an older copy),
// and whichever process looks next (one that never saw the counter in
// memory), no id is handed out twice.
TEST_F(SessionStoreTest, IdsNeverRepeatWhenTheFileVanishesOrGoesBack) {
  SessionStore desktop = load_session_store(folder(), std::nullopt);
  ASSERT_TRUE(create_space_record(desktop, {"/w/a", std::nullopt}).ok());
  // Holds one space and nextId 2. Put back later, it would offer number 2 again, although
  // session-2 has already been given out.
  const std::string older = read_file(file());
  auto first =
      create_session_record(desktop, "space-1", "/w/a", Host::Codex, std::nullopt, plain_folder);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(first->id, "session-2");

  struct Case {
    const char* what;
    std::function<void()> vanish;
  };
  const Case cases[] = {
      {"deleted", [&] { fs::remove(file()); }},
      {"an older copy put back", [&] { write_file(file(), older); }},
  };
  std::set<std::string> handed_out = {"space-1", "session-2"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.vanish();
    // A new store for each case knows nothing from memory, so only what lies on disk can keep it
    // from repeating a number.
    SessionStore script = load_session_store(folder(), std::nullopt);
    auto space = create_space_record(script, {std::string("/w/") + c.what, std::nullopt});
    ASSERT_TRUE(space.ok()) << space.error();
    // insert reports false when the id is already in the set, which is how a repeated id shows up.
    EXPECT_TRUE(handed_out.insert(space->id).second) << space->id << " again";
    auto session = create_session_record(script, space->id, std::string("/w/") + c.what,
                                         Host::Codex, std::nullopt, plain_folder);
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_TRUE(handed_out.insert(session->id).second) << session->id << " again";
  }
}

TEST_F(SessionStoreTest, ASaveErrorEndsWhenAnotherProcessWritesTheFile) {
  SessionStore desktop = load_session_store(folder(), std::nullopt);
  ASSERT_TRUE(create_space_record(desktop, {"/w/a", std::nullopt}).ok());
  // The sessions folder becomes a file: the desktop's save fails.
  fs::rename(folder(), dir_ / "moved");
  write_file(folder(), "not a folder");
  ASSERT_FALSE(create_space_record(desktop, {"/w/b", std::nullopt}).ok());
  ASSERT_TRUE(store_error(desktop).has_value());
  const SessionsPageState failed = sessions_page_state(desktop);

  // Room again; velorin-cmd saves, and the desktop's next look at the file
  // takes that over and has nothing left to report.
  fs::remove(folder());
  fs::rename(dir_ / "moved", folder());
  // The folder is usable again but the file is the same as before, so there is nothing to take
  // over and the error stays. The desktop's last change is still unsaved as far as anyone can
  // tell.
  EXPECT_FALSE(follow_sessions_file(desktop));
  EXPECT_TRUE(store_error(desktop).has_value());
  SessionStore script = load_session_store(folder(), std::nullopt);
  ASSERT_TRUE(create_space_record(script, {"/w/c", std::nullopt}).ok());
  EXPECT_TRUE(follow_sessions_file(desktop));
  EXPECT_EQ(store_error(desktop), std::nullopt);
  // The page is told.
  EXPECT_NE(sessions_page_state(desktop), failed);
}

TEST(SessionTimeText, UtcWithNumericOffsetAndTheDigitsTheValueNeeds) {
  const auto base = system_clock::time_point(std::chrono::seconds(1767607200));
  struct Case {
    system_clock::duration extra;
    std::string text;
  };
  // The fraction is written with 0, 3, 6 or 9 digits, whichever is the fewest that loses nothing:
  // half a second gives ".500", and one microsecond needs six digits.
  const std::vector<Case> cases = {
      {std::chrono::nanoseconds(0), "2026-01-05T10:00:00+00:00"},
      {std::chrono::milliseconds(500), "2026-01-05T10:00:00.500+00:00"},
      {std::chrono::microseconds(1), "2026-01-05T10:00:00.000001+00:00"},
      {std::chrono::nanoseconds(123456789), "2026-01-05T10:00:00.123456789+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_time_text(base + c.extra), c.text);
}

}  // namespace
}  // namespace velorin
