/*
 * Exercises the path from a stored session record to a running agent: the argument list, new
 * session IDs, the terminal's environment, the status file for OMP, and start_session as a whole.
 * The plain functions are tested directly, while the two fixtures build a SessionsState over
 * temporary folders. Starts run a fake agent in a real terminal, so results arrive on other
 * threads: tests take the store's lock to read shared state and poll with eventually before they
 * look at what a finished run left behind.
 */
#include "sessions/session_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "base/i18n.h"
#include "platform/file_lock.h"
#include "sessions/session_runner_mark.h"
#include "sessions/session_status.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeToolHome;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

TEST(AgentCommandArgs, FollowTheAgentTable) {
  const std::optional<std::string> none;
  const std::optional<fs::path> no_ext;
  const fs::path ext = "/app/resources/omp-status.ts";
  struct Case {
    Host agent;
    std::optional<std::string> resume, fresh, prompt;
    std::optional<fs::path> extension;
    std::vector<std::string> args;
  };
  // A "--" goes before the prompt so that a prompt such as "-rf" is read as text and not as an
  // option. With a resume ID, both the fresh ID and the prompt are dropped, but the OMP extension
  // is still passed.
  const Case cases[] = {
      {Host::Claude, none, "U", "fix it", no_ext, {"--session-id", "U", "--", "fix it"}},
      {Host::Claude, none, "U", none, no_ext, {"--session-id", "U"}},
      // A resumed session never passes its prompt.
      {Host::Claude, "R", "U", "fix it", no_ext, {"--resume", "R"}},
      {Host::Codex, none, none, "-rf", no_ext, {"--", "-rf"}},
      {Host::Codex, none, none, none, no_ext, {}},
      {Host::Codex, "R", none, "p", no_ext, {"resume", "R"}},
      {Host::Omp, none, none, "p", ext, {"-e", ext.string(), "--", "p"}},
      {Host::Omp, "R", none, "p", ext, {"-e", ext.string(), "--resume", "R"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(agent_command_args(c.agent, c.resume, c.fresh, c.prompt, c.extension), c.args)
        << host_label(c.agent);
  }
}

TEST(NewUuid, IsARandomVersionFourUuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_uuid();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[k], '-') << id;
    // In the 8-4-4-4-12 layout, index 14 opens the third group and holds the version digit. Index
    // 19 opens the fourth, whose top two bits are fixed at binary 10, which leaves 8, 9, a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
      return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 64 means that no ID came up twice.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(TerminalEnvironment, CopiesThisEnvironmentAndSetsTheTerminalOnce) {
  // TERM already has another value here, so a count of one together with the xterm-256color entry
  // shows that the old value was replaced. Appending a second entry would leave it to the program
  // which one it reads.
  ScopedEnv term("TERM", "dumb");
  // The value holds an "=" and a space, so a copy that split entries at the wrong place would
  // show.
  ScopedEnv mine("VELORIN_START_TEST", "a=b c");
  PtyCommand command = terminal_environment("/usr/bin/true");
  auto count = [&](const std::string& prefix) {
    return std::count_if(command.env.begin(), command.env.end(),
                         [&](const std::string& e) { return e.starts_with(prefix); });
  };
  EXPECT_EQ(command.program, fs::path("/usr/bin/true"));
  EXPECT_EQ(count("TERM="), 1);
  EXPECT_NE(std::find(command.env.begin(), command.env.end(), "TERM=xterm-256color"),
            command.env.end());
  EXPECT_NE(std::find(command.env.begin(), command.env.end(), "COLORTERM=truecolor"),
            command.env.end());
  EXPECT_NE(std::find(command.env.begin(), command.env.end(), "VELORIN_START_TEST=a=b c"),
            command.env.end());
}

class StatusReportingTest : public ::testing::Test {
 protected:
  StatusReportingTest() {
    state = load_sessions_state(dir / "sessions", dir.path(), dir / "app");
    fs::create_directories(dir / "app" / "resources");
    write_file(dir / "app" / "resources" / "omp-status.ts", "export default () => {};\n");
  }
  TempDir dir;
  std::shared_ptr<SessionsState> state;
};

TEST_F(StatusReportingTest, NumbersStatusFilesByProcessAndClearsStaleOnes) {
  auto first = prepare_status_reporting(*state);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->extension, dir / "app" / "resources" / "omp-status.ts");
  const std::string pid = std::to_string(::getpid());
  const std::string name = first->status_file.filename().string();
  ASSERT_TRUE(name.starts_with(pid + "-")) << name;
  // Names have the form pid-number.json, and stoi stops at the dot, so "123-7.json" gives 7. The
  // number is read from the first name because the test does not rely on where the count begins.
  const int n = std::stoi(name.substr(pid.size() + 1));

  // A stale file of the next name is removed before it is handed out.
  const fs::path next = state->status_folder / (pid + "-" + std::to_string(n + 1) + ".json");
  write_file(next, "{\"state\":\"working\"}");
  auto second = prepare_status_reporting(*state);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->status_file, next);
  EXPECT_FALSE(fs::exists(next));
}

TEST_F(StatusReportingTest, ReportsAMissingExtension) {
  fs::remove(dir / "app" / "resources" / "omp-status.ts");
  auto prepared = prepare_status_reporting(*state);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), "OMP status extension is missing: " +
                                  (dir / "app" / "resources" / "omp-status.ts").string());

  // The resource folder is itself a result, so a failure to locate it is kept in the state and
  // only reported, with its reason, once a status file is asked for.
  state->resource_folder = Err{std::string("no executable")};
  prepared = prepare_status_reporting(*state);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), "Cannot locate OMP status extension: no executable");
}

// A fixture home with the fake agent as claude and one plain-folder space
// holding one Claude Code session record.
class StartSessionTest : public ::testing::Test {
 protected:
  // The project path is made canonical because a test compares it with the working directory the
  // agent reports, which has symbolic links resolved. The resource folder can be a path that does
  // not exist, since a Claude start uses no extension.
  StartSessionTest() {
    tools.install_copy("claude", ".local/bin");
    project = fs::canonical(tools.home()).parent_path() / "project";
    fs::create_directories(project);
    state = load_sessions_state(sessions_folder(), tools.home(), fs::path("/nowhere"));
    std::lock_guard guard(state->store->lock);
    SessionStore& store = state->store->store;
    auto space = create_space_record(store, FolderToLink{project, std::nullopt});
    EXPECT_TRUE(space.ok()) << space.error();
    // The callback accepts the requested folder unchanged, so the session runs in the project
    // folder itself.
    auto record = create_session_record(
        store, space->id, project.string(), Host::Claude, std::string("hello there"),
        [](const auto&, const auto&, const fs::path& requested) -> Result<fs::path, std::string> {
          return requested;
        });
    EXPECT_TRUE(record.ok()) << record.error();
    record_id = record->id;
  }

  fs::path sessions_folder() const { return tools.home().parent_path() / "sessions"; }

  // Returns a copy made under the store's lock, so a test can inspect it while a terminal's thread
  // goes on changing the stored record.
  SessionRecord record() {
    std::lock_guard guard(state->store->lock);
    return state->store->store.db.sessions.at(record_id);
  }

  // Tells whether the session still has an entry in the running table. Tests wait for that entry
  // to go before they read what the run recorded.
  bool running(const std::string& id) {
    std::lock_guard guard(state->store->lock);
    return state->store->store.running.contains(id);
  }

  // A terminal says "closed" on its channel after the session's record
  // shows it ended, so the fixture outlives every channel it handed out.
  ~StartSessionTest() override {
    // The destructor body runs before the members are destroyed, so the state and the tool home
    // still exist during this wait. Only successful starts are counted, as a refused one hands out
    // no terminal to close.
    EXPECT_TRUE(eventually([&] { return closed->load() == started; }));
  }

  // Starts the fixture's record in a terminal 80 columns wide; zero rows makes the start fail. The
  // callback holds its own share of the counter, so a late message never touches a destroyed one.
  Result<std::string, std::string> start(std::uint32_t rows = 24) {
    auto result =
        start_session(*state, record_id, 80, rows,
                      [closed = closed](const std::string& json) -> std::optional<std::string> {
                        if (json == R"({"type":"closed"})") ++*closed;
                        return std::nullopt;
                      });
    if (result.ok()) ++started;
    return result;
  }

  FakeToolHome tools;
  std::shared_ptr<std::atomic<int>> closed = std::make_shared<std::atomic<int>>(0);
  int started = 0;
  fs::path project;
  std::shared_ptr<SessionsState> state;
  std::string record_id;
};

TEST_F(StartSessionTest, AFirstStartPassesANewSessionIdAndThePromptOnce) {
  tools.scenario("when claude ...\nexit 0\n");
  auto started = start();
  ASSERT_TRUE(started.ok()) << started.error();
  // Wait for the run to end first, because start returns while the agent may still be working and
  // its run may not be recorded yet.
  ASSERT_TRUE(eventually([&] { return !running(record_id); }));

  ASSERT_EQ(tools.runs().size(), 1u);
  const auto run = tools.runs()[0];
  const SessionRecord stored = record();
  ASSERT_TRUE(stored.session_id.has_value());
  // The ID is generated during the start, so the expected arguments are built from the stored
  // record. Once handed over, the prompt is cleared, which keeps a later start from sending it
  // again.
  EXPECT_EQ(run.args,
            (std::vector<std::string>{"--session-id", *stored.session_id, "--", "hello there"}));
  EXPECT_EQ(fs::path(run.cwd), project);
  EXPECT_TRUE(stored.started);
  EXPECT_FALSE(stored.prompt.has_value());
  // The id reached the file before the agent ran.
  const std::string file = testing::read_file(sessions_folder() / "sessions.json");
  EXPECT_NE(file.find(*stored.session_id), std::string::npos) << file;

  // Without a transcript the started session cannot be resumed.
  auto again = start();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(),
            "This session has no saved Claude Code transcript to resume. Create a new session "
            "instead.");
  // The count is still one, so the refusal came before any agent was launched.
  EXPECT_EQ(tools.runs().size(), 1u);
}

TEST_F(StartSessionTest, ASecondStartOfARunningSessionIsRefused) {
  // The long sleep keeps the first session running while the second start is tried.
  tools.scenario("when claude ...\nsleep 30\n");
  auto started = start();
  ASSERT_TRUE(started.ok()) << started.error();
  auto again = start();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "This session is already running or changing state");
  {
    std::lock_guard guard(state->store->lock);
    // The running entry carries the same connection ID that start returned, so the refused second
    // start did not replace it.
    EXPECT_EQ(state->store->store.running.at(record_id).connection_id, *started);
  }
  // Stop the agent here, or the fixture's wait for the closed message would depend on the sleep
  // running out.
  EXPECT_TRUE(stop_terminal(*state->terminals, *started).ok());
  EXPECT_TRUE(eventually([&] { return !running(record_id); }));
}

// A resume takes the session's mark, then checks the record under the
// file's lock: a record another process removed meanwhile is not run, and
// a removal cannot begin once the mark is taken.
TEST_F(StartSessionTest, AResumeChecksTheRecordUnderTheFilesLockWithTheMarkHeld) {
  tools.scenario("when claude ...\nsleep 30\n");
  const fs::path transcript = project / "transcript.jsonl";
  testing::write_file(transcript, "{}\n");
  {
    std::lock_guard guard(state->store->lock);
    // Gives the record what a resume needs: the started flag, an ID and a transcript that exists.
    // The prompt is cleared, as a real first start would have done.
    ASSERT_TRUE(change_sessions_file(state->store->store, [&](Database& db) -> Status<std::string> {
                  SessionRecord& stored = db.sessions.at(record_id);
                  stored.started = true;
                  stored.prompt.reset();
                  stored.session_id = "resumable-id";
                  stored.session_file = transcript.string();
                  return {};
                }).ok());
  }
  const fs::path file = sessions_folder() / "sessions.json";
  // Holding the file's lock stalls the resume after it takes the mark and before it can check the
  // record, which gives the test a window to change the file.
  auto held = lock_file_for_update(file);
  ASSERT_TRUE(held.ok()) << held.error().message();
  // The mark's lock file, by the name of the file it is the lock of.
  const fs::path mark =
      fs::path(session_runner_mark_path(state->store->store.file, record_id)).replace_extension();
  // The start needs its own thread because it blocks on the lock held here.
  auto resumed = std::async(std::launch::async, [&] { return start(); });
  ASSERT_TRUE(eventually([&] { return lock_is_held(mark); }));

  // Another process's removal is refused while the resume holds the mark.
  SessionStore other = load_session_store(sessions_folder(), std::nullopt);
  EXPECT_EQ(remove_session_record(other, record_id).error(),
            "Session process has not finished stopping");
  // Under the lock this test holds, the record leaves the file (as a
  // removal that got the file first would have done it).
  Database without = other.db;
  without.sessions.erase(record_id);
  auto bytes = encode_database(without);
  ASSERT_TRUE(bytes.ok());
  // Written directly, since this test already holds the file's lock. Assigning an empty lock
  // afterwards releases it and lets the resume go on.
  testing::write_file(file, *bytes);
  *held = FileLock();

  // Waiting for the result also ends the other thread's use of the fixture, so its members can be
  // read again.
  auto outcome = resumed.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Session no longer exists");
  EXPECT_TRUE(tools.runs().empty()) << "an agent ran for a removed record";
  EXPECT_FALSE(running(record_id));
  // A refused resume must give the mark back, or the session would go on looking busy to other
  // processes.
  EXPECT_FALSE(lock_is_held(mark));
}

TEST_F(StartSessionTest, AFailedFirstStartPutsTheRecordBackAndSavesIt) {
  // Zero rows lies below the accepted range of 1 to 32767, so the start fails and the record must
  // look as it did before: not started, with its prompt and without an ID.
  auto failed = start(/*rows=*/0);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Terminal dimensions must be between 1 and 32767");
  const SessionRecord stored = record();
  EXPECT_FALSE(stored.started);
  EXPECT_EQ(stored.prompt, std::optional<std::string>("hello there"));
  EXPECT_FALSE(stored.session_id.has_value());
  EXPECT_FALSE(running(record_id));
  // The file is checked as well as the memory copy, because a later load reads only the file and
  // must still find the prompt for the next try.
  const std::string file = testing::read_file(sessions_folder() / "sessions.json");
  EXPECT_NE(file.find("hello there"), std::string::npos) << file;
  EXPECT_TRUE(tools.runs().empty());
}

TEST_F(StartSessionTest, RefusesWhileAQuitIsPendingAndWithABrokenDatabase) {
  state->quit->phase = QuitPhase::Asking;
  auto refused = start();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Velorin has a pending quit request");
  // Back to idle, so that the next refusal can only come from the load error.
  state->quit->phase = QuitPhase::Idle;

  // The stored load error is returned word for word, and no agent runs while it is set.
  state->store->store.load_error = "Cannot load x: broken. The file has not been changed.";
  refused = start();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Cannot load x: broken. The file has not been changed.");
  EXPECT_TRUE(tools.runs().empty());
}

TEST_F(StartSessionTest, AMissingAgentIsNamed) {
  fs::remove(tools.home() / ".local/bin/claude");
  auto refused = start();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Cannot find Claude Code. Install it from the Agents page, or make sure it is on "
            "PATH.");
  // The record stays unstarted, so a start after installing the agent still counts as the first
  // one.
  EXPECT_FALSE(record().started);
}

}  // namespace
}  // namespace velorin
