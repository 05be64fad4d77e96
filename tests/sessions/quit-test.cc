#include "sessions/quit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/headless_shell.h"
#include "platform/file_lock.h"
#include "sessions/process_tree.h"
#include "sessions/session_start.h"
#include "sessions/session_status.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeToolHome;
using testing::TempDir;

// A headless desktop that records the events it is sent and the exit, and
// whose window closes to the tray where `tray_host` is set.
class Desktop {
 public:
  Desktop()
      : shell_([this](const PushedMessage& m) {
          std::lock_guard lock(mutex_);
          if (m.kind == PushedMessage::Kind::Event) events_.push_back(m.name + " " + m.payload);
        }) {}
  Shell& shell() { return shell_; }
  void set_tray_host(bool runs) { shell_.tray_host = runs; }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::optional<int> exit_code() const { return shell_.exit_code(); }
  int window_shows() const { return shell_.window_shows(); }

 private:
  struct TrayShell : HeadlessShell {
    using HeadlessShell::HeadlessShell;
    bool window_closes_to_tray() const override { return tray_host.load(); }
    std::atomic<bool> tray_host{false};
  };
  std::mutex mutex_;
  std::vector<std::string> events_;
  TrayShell shell_;
};

class QuitTest : public ::testing::Test {
 protected:
  QuitTest() {
    project = fs::canonical(tools.home()).parent_path() / "project";
    fs::create_directories(project);
    tools.install_copy("claude", ".local/bin");
    state = load_sessions_state(tools.home().parent_path() / "sessions", tools.home(),
                                fs::path("/nowhere"));
  }
  // A quit stops the process's lock waits, as the end of the program does;
  // the next case waits again.
  ~QuitTest() override { resume_lock_waits(); }

  // A session record of `agent` (with a live entry in `live` state when one
  // is given).
  std::string add_session(Host agent, std::optional<SessionState> live) {
    std::lock_guard guard(state->store->lock);
    SessionStore& store = state->store->store;
    auto space = create_space_record(store, FolderToLink{project, std::nullopt});
    auto record = create_session_record(
        store, space->id, project.string(), agent, std::nullopt,
        [](const auto&, const auto&, const fs::path& requested) -> Result<fs::path, std::string> {
          return requested;
        });
    EXPECT_TRUE(record.ok()) << record.error();
    if (live) {
      LiveSession entry = new_live_session(agent, std::nullopt, std::chrono::system_clock::now());
      entry.state = *live;
      store.running[record->id] = entry;
      note_session_run(state->store->activity, record->id, {std::nullopt, *live});
    }
    return record->id;
  }

  // Starts a session of a claude that runs for a minute. Gives the session's
  // id and, once the agent recorded its run, the agent's process id (-1 when
  // it did not start).
  std::pair<std::string, pid_t> start_running_claude() {
    tools.scenario("when claude ...\nsleep 60\n");
    const std::string id = add_session(Host::Claude, std::nullopt);
    auto started = start_session(*state, id, 80, 24,
                                 [](const std::string&) { return std::optional<std::string>(); });
    EXPECT_TRUE(started.ok()) << started.error();
    if (!started.ok()) return {id, -1};
    EXPECT_TRUE(eventually([&] { return tools.runs().size() == 1u; }));
    return {id, tools.runs().empty() ? pid_t{-1} : tools.runs()[0].pid};
  }

  QuitPhase phase() { return quit_phase(*state->quit); }

  // A status change of session `id` (its title) that this process holds
  // and has not saved: only a save puts it into sessions.json, which held
  // no title before.
  void retitle_unsaved(const std::string& id, const std::string& title) {
    std::lock_guard guard(state->store->lock);
    state->store->store.db.sessions.at(id).title = title;
    state->store->store.unsaved.insert(id);
  }
  bool file_holds_title(const std::string& title) {
    const std::string file = testing::read_file(state->sessions_folder / "sessions.json");
    return file.find("\"title\": \"" + title + "\"") != std::string::npos;
  }

  FakeToolHome tools;
  fs::path project;
  std::shared_ptr<SessionsState> state;
  Desktop desktop;
};

TEST_F(QuitTest, WithoutActiveSessionsTheProgramExitsAtOnce) {
  // An OMP session that has not reported yet does not hold the quit.
  add_session(Host::Omp, SessionState::Unknown);
  request_quit(desktop.shell(), state, 3);
  ASSERT_TRUE(eventually([&] { return desktop.exit_code().has_value(); }));
  EXPECT_EQ(desktop.exit_code(), 3);
  EXPECT_EQ(phase(), QuitPhase::ExitAllowed);
  EXPECT_TRUE(desktop.events().empty());
  // A later request is dropped.
  request_quit(desktop.shell(), state, 5);
  EXPECT_EQ(desktop.exit_code(), 3);
}

TEST_F(QuitTest, AnActiveSessionHoldsTheQuitUntilTheUserAnswers) {
  const std::string id = add_session(Host::Claude, SessionState::Running);
  request_quit(desktop.shell(), state, 7);
  request_quit(desktop.shell(), state, 9);
  EXPECT_EQ(phase(), QuitPhase::Asking);
  const std::string asked = R"(sessions-exit-requested {"closesToTray":false})";
  EXPECT_EQ(desktop.events(), (std::vector<std::string>{asked, asked}));
  EXPECT_EQ(desktop.window_shows(), 2);
  EXPECT_FALSE(desktop.exit_code().has_value());

  // Cancelled, then asked again; confirmed, it exits with the first code.
  ASSERT_TRUE(confirm_quit(false, desktop.shell(), state).ok());
  EXPECT_EQ(phase(), QuitPhase::Idle);
  auto none = confirm_quit(true, desktop.shell(), state);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "There is no pending quit request");

  request_quit(desktop.shell(), state, 7);
  request_quit(desktop.shell(), state, 9);
  // No terminal ends here: only the quit's final save writes the change.
  retitle_unsaved(id, "renamed while the quit waited");
  ASSERT_TRUE(confirm_quit(true, desktop.shell(), state).ok());
  ASSERT_TRUE(eventually([&] { return desktop.exit_code().has_value(); }));
  EXPECT_EQ(desktop.exit_code(), 7);
  EXPECT_TRUE(file_holds_title("renamed while the quit waited"));
}

// The question says how the sessions could go on instead of a quit: where
// a tray host runs, closing the window keeps them running; where none does,
// closing the window is itself the quit.
TEST_F(QuitTest, TheQuestionTellsWhetherClosingTheWindowKeepsTheProgramRunning) {
  add_session(Host::Claude, SessionState::Running);
  for (const bool tray_host : {true, false}) {
    desktop.set_tray_host(tray_host);
    request_quit(desktop.shell(), state, 0);
    ASSERT_TRUE(confirm_quit(false, desktop.shell(), state).ok());
  }
  EXPECT_EQ(desktop.events(),
            (std::vector<std::string>{R"(sessions-exit-requested {"closesToTray":true})",
                                      R"(sessions-exit-requested {"closesToTray":false})"}));
}

TEST_F(QuitTest, ConfirmedItStopsARunningSessionAndSavesTheFinalState) {
  const auto [id, agent] = start_running_claude();
  ASSERT_GT(agent, 0);

  request_quit(desktop.shell(), state, 0);
  EXPECT_EQ(desktop.events(),
            std::vector<std::string>{R"(sessions-exit-requested {"closesToTray":false})"});
  // A new start is refused while the quit waits.
  auto refused = start_session(*state, id, 80, 24, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Velorin has a pending quit request");

  retitle_unsaved(id, "renamed while the quit waited");
  ASSERT_TRUE(confirm_quit(true, desktop.shell(), state).ok());
  ASSERT_TRUE(eventually([&] { return desktop.exit_code().has_value(); }));
  EXPECT_EQ(desktop.exit_code(), 0);
  EXPECT_TRUE(eventually([&] {
    auto info = read_process(agent);
    return !info || info->zombie();
  }));
  {
    std::lock_guard guard(state->store->lock);
    EXPECT_TRUE(state->store->store.running.empty());
  }
  EXPECT_TRUE(file_holds_title("renamed while the quit waited"));
}

TEST_F(QuitTest, AFailedFinalSaveHoldsTheQuitAgainAndTellsThePage) {
  const std::string id = add_session(Host::Claude, std::nullopt);
  // A file another program left in a form this one does not understand is
  // not written over.
  const fs::path file = state->sessions_folder / "sessions.json";
  testing::write_file(file, R"({"version": 2, "nextId": 1, "spaces": {}, "sessions": {}})");
  {
    std::lock_guard guard(state->store->lock);
    state->store->store.unsaved.insert(id);
  }
  request_quit(desktop.shell(), state, 4);
  ASSERT_TRUE(eventually([&] { return phase() == QuitPhase::Asking; }));
  ASSERT_TRUE(eventually([&] { return !desktop.events().empty(); }));
  EXPECT_EQ(desktop.events()[0], "sessions-exit-error \"Invalid " + file.string() +
                                     ": unsupported spaces format version 2. The file has not "
                                     "been changed.\"");
  EXPECT_FALSE(desktop.exit_code().has_value());
  EXPECT_GE(desktop.window_shows(), 1);
}

// Another process keeps the sessions file's lock (stopped, or hung): the
// final save cannot wait for it for ever, and the quit does not wait on it
// to end.
TEST_F(QuitTest, AFinalSaveBesideALockAnotherProcessKeepsStillQuits) {
  const std::string id = add_session(Host::Claude, std::nullopt);
  {
    std::lock_guard guard(state->store->lock);
    state->store->store.unsaved.insert(id);
  }
  auto held = lock_file_for_update(state->sessions_folder / "sessions.json");
  ASSERT_TRUE(held.ok()) << held.error().message();
  request_quit(desktop.shell(), state, 4);
  EXPECT_TRUE(eventually([&] { return desktop.exit_code().has_value(); }));
  EXPECT_EQ(desktop.exit_code(), 4);
  EXPECT_EQ(phase(), QuitPhase::ExitAllowed);
}

// Once the quit is confirmed, no wait for a lock another process keeps
// holds it, however many sessions end and changes wait: a change that
// waited gives up saying so, the terminals' end steps and the final save
// only try the lock, and the program ends while the lock is still held.
TEST_F(QuitTest, OnceTheEndIsDecidedNoWaitForAnotherProcesssLockHoldsIt) {
  tools.scenario("when claude ...\nsleep 60\n");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(add_session(Host::Claude, std::nullopt));
    auto started = start_session(*state, ids.back(), 80, 24,
                                 [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(started.ok()) << started.error();
  }
  ASSERT_TRUE(eventually([&] { return tools.runs().size() == ids.size(); }));
  {
    std::lock_guard guard(state->store->lock);
    for (auto& [id, entry] : state->store->store.running) entry.state = SessionState::Running;
  }
  retitle_unsaved(ids[0], "renamed while another process held the file");
  const std::string space = [&] {
    std::lock_guard guard(state->store->lock);
    return state->store->store.db.spaces.begin()->first;
  }();

  request_quit(desktop.shell(), state, 6);
  ASSERT_EQ(phase(), QuitPhase::Asking);
  auto held = lock_file_for_update(state->sessions_folder / "sessions.json");
  ASSERT_TRUE(held.ok()) << held.error().message();
  // A change the page asked for waits for the lock meanwhile.
  auto waiting = std::async(std::launch::async, [&] {
    return create_session_record(
        *state->store, space, project.string(), Host::Claude, std::nullopt,
        [](const auto&, const auto&, const fs::path& requested) -> Result<fs::path, std::string> {
          return requested;
        });
  });
  ASSERT_TRUE(confirm_quit(true, desktop.shell(), state).ok());

  ASSERT_TRUE(eventually([&] { return desktop.exit_code().has_value(); }));
  EXPECT_EQ(desktop.exit_code(), 6);
  auto created = waiting.get();
  ASSERT_FALSE(created.ok());
  EXPECT_NE(created.error().find("this one is ending"), std::string::npos) << created.error();
  for (const auto& run : tools.runs()) {
    auto info = read_process(run.pid);
    EXPECT_TRUE(!info || info->zombie()) << run.pid;
  }
  // Still held: what the program could not save is not in the file.
  EXPECT_TRUE(lock_is_held(state->sessions_folder / "sessions.json"));
  EXPECT_FALSE(file_holds_title("renamed while another process held the file"));
}

// A final save that would make the file larger than every process reads is
// refused, and the quit goes on: the user's answer could not change it.
TEST_F(QuitTest, AFinalSaveThatWouldPassTheSizeLimitIsToldAndTheQuitGoesOn) {
  const std::string id = add_session(Host::Claude, std::nullopt);
  {
    // The record's prompt brings the file just under its limit.
    std::lock_guard guard(state->store->lock);
    SessionStore& store = state->store->store;
    const std::uintmax_t size = fs::file_size(store.file);
    const std::string prompt(kSessionsFileLimit - size - 64, 'p');
    ASSERT_TRUE(change_sessions_file(store, [&](Database& db) -> Status<std::string> {
                  db.sessions.at(id).prompt = prompt;
                  return {};
                }).ok());
  }
  retitle_unsaved(id, std::string(256, 't'));
  request_quit(desktop.shell(), state, 5);
  ASSERT_TRUE(eventually([&] { return desktop.exit_code().has_value(); }));
  EXPECT_EQ(desktop.exit_code(), 5);
  EXPECT_TRUE(desktop.events().empty());
  EXPECT_FALSE(file_holds_title(std::string(256, 't')));
}

// The quit lock is never held while the store lock is waited for: another
// thread (the window's, on every exit request) takes it at once while a
// quit request waits behind a change that holds the store.
TEST_F(QuitTest, AQuitRequestWaitingForTheStoreLeavesTheQuitLockFree) {
  add_session(Host::Claude, SessionState::Running);
  std::unique_lock store_guard(state->store->lock);
  auto asking = std::async(std::launch::async, [&] { request_quit(desktop.shell(), state, 0); });
  std::atomic<bool> looked{false};
  auto looking = std::async(std::launch::async, [&] {
    for (int i = 0; i < 50; ++i) {
      (void)quit_phase(*state->quit);
      std::this_thread::sleep_for(2ms);
    }
    looked = true;
  });
  const bool free = eventually([&] { return looked.load(); }, 10s);
  store_guard.unlock();
  asking.get();
  looking.get();
  EXPECT_TRUE(free) << "the quit lock was held while the store was waited for";
  EXPECT_EQ(phase(), QuitPhase::Asking);
}

// Ten changes wait for sessions.json's lock, which another process keeps,
// and hold the store in turn while they wait: the quit question comes all
// the same, before any of them has given up.
TEST_F(QuitTest, TheQuestionDoesNotWaitForChangesPendingOnAnotherProcesssLock) {
  add_session(Host::Claude, SessionState::Running);
  auto held = lock_file_for_update(state->sessions_folder / "sessions.json");
  ASSERT_TRUE(held.ok()) << held.error().message();
  std::atomic<int> finished{0};
  std::vector<std::future<void>> pending;
  for (int i = 0; i < 10; ++i) {
    pending.push_back(std::async(std::launch::async, [&, i] {
      std::lock_guard guard(state->store->lock);
      (void)create_space_record(state->store->store,
                                FolderToLink{project / std::to_string(i), std::nullopt});
      ++finished;
    }));
  }
  // One of them holds the store while it waits.
  ASSERT_TRUE(eventually([&] {
    if (!state->store->lock.try_lock()) return true;
    state->store->lock.unlock();
    return false;
  }));
  request_quit(desktop.shell(), state, 0);
  const int finished_by_then = finished.load();
  EXPECT_EQ(desktop.events(),
            std::vector<std::string>{R"(sessions-exit-requested {"closesToTray":false})"});
  EXPECT_EQ(finished_by_then, 0) << "the question waited for a pending change to give up";
  EXPECT_EQ(phase(), QuitPhase::Asking);
  *held = FileLock();
  for (auto& change : pending) change.get();
}

// The end of the user's session ends a running session without asking,
// whether no quit was under way or one was waiting for the user's answer.
TEST_F(QuitTest, TheEndOfTheUsersSessionEndsRunningSessionsWithoutAsking) {
  tools.scenario("when claude ...\nsleep 60\n");
  struct Case {
    const char* what;
    bool asked_first;
  };
  const Case cases[] = {{"no quit under way", false}, {"a quit waiting for the answer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sessions = load_sessions_state(tools.home().parent_path() / (std::string("s-") + c.what),
                                        tools.home(), fs::path("/nowhere"));
    state = sessions;
    const std::string id = add_session(Host::Claude, std::nullopt);
    auto started = start_session(*sessions, id, 80, 24,
                                 [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(eventually([&] {
      auto runs = tools.runs();
      return !runs.empty() && read_process(runs.back().pid).has_value();
    }));
    const pid_t agent = tools.runs().back().pid;
    Desktop desktop;
    if (c.asked_first) {
      {
        std::lock_guard guard(sessions->store->lock);
        sessions->store->store.running.at(id).state = SessionState::Running;
      }
      request_quit(desktop.shell(), sessions, 3);
      ASSERT_EQ(phase(), QuitPhase::Asking);
    }
    const std::size_t asked = desktop.events().size();
    retitle_unsaved(id, std::string("renamed before ") + c.what);

    end_with_session(desktop.shell(), sessions, 0);
    ASSERT_TRUE(eventually([&] { return desktop.exit_code().has_value(); }));
    EXPECT_EQ(desktop.exit_code(), 0);
    EXPECT_EQ(desktop.events().size(), asked) << "nothing more is asked";
    EXPECT_TRUE(eventually([&] {
      auto info = read_process(agent);
      return !info || info->zombie();
    }));
    {
      std::lock_guard guard(sessions->store->lock);
      EXPECT_TRUE(sessions->store->store.running.empty());
    }
    EXPECT_TRUE(file_holds_title(std::string("renamed before ") + c.what));
  }
}

// Nobody is left to answer at the end of the user's session: a failed
// final save is told on standard error and the program ends all the same.
TEST_F(QuitTest, AtTheEndOfTheUsersSessionAFailedSaveStillEndsTheProgram) {
  const std::string id = add_session(Host::Claude, std::nullopt);
  // A file no process can read back makes the final save fail.
  testing::write_file(state->sessions_folder / "sessions.json", "{bad");
  {
    std::lock_guard guard(state->store->lock);
    state->store->store.unsaved.insert(id);
  }
  end_with_session(desktop.shell(), state, 0);
  ASSERT_TRUE(eventually([&] { return desktop.exit_code().has_value(); }));
  EXPECT_EQ(desktop.exit_code(), 1);
  EXPECT_EQ(phase(), QuitPhase::ExitAllowed);
  EXPECT_TRUE(desktop.events().empty());
}

// When the program must end before its event loop runs again, the sessions
// end and the data is saved before the call returns, and none can start.
TEST_F(QuitTest, EndingSessionsNowStopsAndSavesBeforeReturning) {
  const auto [id, agent] = start_running_claude();
  ASSERT_GT(agent, 0);

  retitle_unsaved(id, "renamed before the display went");
  end_sessions_now(*state, 30s);
  EXPECT_EQ(phase(), QuitPhase::ExitAllowed);
  {
    std::lock_guard guard(state->store->lock);
    EXPECT_TRUE(state->store->store.running.empty());
  }
  // Written before the call returned.
  EXPECT_TRUE(file_holds_title("renamed before the display went"));
  EXPECT_TRUE(eventually([&] {
    auto info = read_process(agent);
    return !info || info->zombie();
  }));
  auto refused = start_session(*state, id, 80, 24, {});
  EXPECT_FALSE(refused.ok());
}

// The file may come to name another session by a running one's id (the
// file and its counter deleted, or edited by hand): the running session
// is no longer shown for that record, but its agent is never ended for it.
TEST_F(QuitTest, AnotherRecordUnderARunningSessionsIdNeverEndsItsAgent) {
  const auto [id, agent] = start_running_claude();
  ASSERT_GT(agent, 0);
  fs::remove(state->sessions_folder / "sessions.json");
  fs::remove(state->sessions_folder / "sessions.json.next-id");
  SessionStore script = load_session_store(state->sessions_folder, std::nullopt);
  auto space = create_space_record(script, FolderToLink{project, std::nullopt});
  ASSERT_TRUE(space.ok()) << space.error();
  auto other = create_session_record(
      script, space->id, project.string(), Host::Codex, std::nullopt,
      [](const auto&, const auto&, const fs::path& requested) -> Result<fs::path, std::string> {
        return requested;
      },
      std::chrono::system_clock::time_point{std::chrono::hours(1)});
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_EQ(other->id, id);

  EXPECT_TRUE(session_status_pass(*state));
  {
    std::lock_guard guard(state->store->lock);
    EXPECT_FALSE(state->store->store.running.contains(id));
  }
  auto info = read_process(agent);
  EXPECT_TRUE(info && !info->zombie()) << "the agent was ended for another session's record";
  EXPECT_TRUE(stop_all_terminals(*state->terminals).get().ok());
}

// A change that gave up beside another process's lock leaves an error the
// page shows; the first status pass that finds the lock free ends it, with
// nothing else to save, and the page is told.
TEST_F(QuitTest, AStatusPassThatFindsTheLockFreeEndsASaveErrorOfTheLock) {
  add_session(Host::Claude, SessionState::Running);
  (void)session_status_pass(*state);
  {
    auto held = lock_file_for_update(state->sessions_folder / "sessions.json");
    ASSERT_TRUE(held.ok()) << held.error().message();
    {
      std::lock_guard guard(state->store->lock);
      auto failed = change_sessions_file(
          state->store->store, [](Database&) -> Status<std::string> { return {}; }, 20ms);
      ASSERT_FALSE(failed.ok());
      ASSERT_TRUE(store_error(state->store->store).has_value());
    }
    // Still held: the pass leaves the error.
    (void)session_status_pass(*state);
    std::lock_guard guard(state->store->lock);
    ASSERT_TRUE(store_error(state->store->store).has_value());
  }
  const SessionsPageState failed = sessions_page_state(*state);
  EXPECT_TRUE(session_status_pass(*state));
  std::lock_guard guard(state->store->lock);
  EXPECT_EQ(store_error(state->store->store), std::nullopt);
  EXPECT_NE(sessions_page_state(state->store->store), failed);
}

TEST_F(QuitTest, TheStatusPassSavesOnlyChangesAndStopsOnceTheExitIsAllowed) {
  const std::string id = add_session(Host::Claude, SessionState::Unknown);
  const fs::path file = state->sessions_folder / "sessions.json";
  {
    std::lock_guard guard(state->store->lock);
    state->store->store.unsaved.clear();
  }
  // A pass that changes nothing writes nothing.
  const FileStamp before = file_stamp(file);
  EXPECT_TRUE(session_status_pass(*state));
  EXPECT_EQ(file_stamp(file), before);
  {
    std::lock_guard guard(state->store->lock);
    EXPECT_EQ(state->store->store.running.at(id).state, SessionState::Running);
    state->store->store.unsaved.insert(id);
  }
  EXPECT_TRUE(session_status_pass(*state));
  EXPECT_NE(file_stamp(file), before);

  state->quit->phase = QuitPhase::ExitAllowed;
  EXPECT_FALSE(session_status_pass(*state));
}

// The status thread tells the page when what it shows changed (a status,
// another process's change), and only then: an idle page asks for nothing.
TEST_F(QuitTest, TheStatusThreadTellsThePageOnlyWhenTheSessionsChanged) {
  add_session(Host::Claude, SessionState::Unknown);
  struct Told {
    std::mutex lock;
    std::vector<bool> passes;
  };
  auto told = std::make_shared<Told>();
  auto passes = [told] {
    std::lock_guard guard(told->lock);
    return told->passes;
  };
  ASSERT_TRUE(spawn_session_status_thread(state, 10ms, [told](bool changed) {
                std::lock_guard guard(told->lock);
                told->passes.push_back(changed);
              }).ok());
  // The first pass finds the session running: told once, then quiet.
  ASSERT_TRUE(eventually([&] { return passes().size() >= 20; }));
  std::vector<bool> seen = passes();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1) << "told on every pass?";
  EXPECT_TRUE(seen.front());

  // Another process links a folder: told.
  SessionStore other = load_session_store(state->sessions_folder, std::nullopt);
  ASSERT_TRUE(create_space_record(other, FolderToLink{project / "b", std::nullopt}).ok());
  EXPECT_TRUE(eventually([&] {
    seen = passes();
    return std::count(seen.begin(), seen.end(), true) == 2;
  }));

  std::lock_guard guard(state->quit->lock);
  state->quit->phase = QuitPhase::ExitAllowed;
}

}  // namespace
}  // namespace velorin
