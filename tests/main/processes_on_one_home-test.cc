// Many command drivers over one home at once: each run keeps its own copy
// of the shared record files, and every change must still land on what the
// others wrote. The runs are held at the file's lock until every one of
// them has read its copy, so that each change is made from a copy that is
// out of date by the time it is written: the case in which a writer that
// writes its copy whole loses the others' changes.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/json/reader.h"
#include "base/unique_fd.h"
#include "build_config.h"
#include "platform/process_list.h"
#include "records/approval.h"
#include "records/sessions_db.h"
#include "records/settings.h"
#include "support/cmd_home.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/test_path.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs that change one record file at once. Each run is a sanitizer
// process that costs most of a second to start; four, each holding a copy
// that is out of date when it writes, lose three changes of four to a
// writer that writes its copy whole.
constexpr int kRuns = 4;

std::string quoted(const fs::path& path) {
  return json::encode_compact(path.string());
}

// One driver run, started and not yet waited for.
struct Started {
  pid_t pid = -1;
  int out = -1;
};

// What a run printed and how it ended.
struct Finished {
  std::string out;
  int status = -1;
  // The reply line of its last command ("ok ..." or "error ...").
  std::string reply() const {
    std::string last;
    std::size_t start = 0;
    while (start < out.size()) {
      const auto end = out.find('\n', start);
      const std::string line = out.substr(start, end - start);
      if (line.starts_with("ok ") || line.starts_with("error ")) last = line;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return last;
  }
};

class ProcessesOnOneHome : public ::testing::Test {
 protected:
  ProcessesOnOneHome() {
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "bin");
  }

  fs::path home() const { return dir / "home"; }
  fs::path config() const { return dir / "config" / VELORIN_BUILD_IDENTIFIER; }
  fs::path sessions_file() const {
    return dir / "data" / VELORIN_BUILD_IDENTIFIER / "sessions" / "sessions.json";
  }

  Started start(std::vector<std::string> args, int number) {
    testing::VelorinCmdLine line(dir.path(), std::move(args));
    const std::string& program = line.program;
    std::vector<char*> argv = line.argv(), envp = line.envp();

    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string err = (dir / ("stderr-" + std::to_string(number))).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    testing::start_with_default_exit_signals(attributes);
    Started started;
    const int spawned =
        posix_spawn(&started.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program;
      ::close(out[0]);
      started.pid = -1;
      return started;
    }
    started.out = out[0];
    return started;
  }

  Finished finish(const Started& run, int number) {
    Finished finished;
    if (run.pid < 0) return finished;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(run.out, buffer, sizeof buffer)) > 0) {
      finished.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(run.out);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (finished.status != 0 && finished.status != 1) {
      ADD_FAILURE() << "run " << number << " ended with " << status << ": "
                    << read_file(dir / ("stderr-" + std::to_string(number)));
    }
    return finished;
  }

  // Whether the process holds a descriptor of `file` open.
  static bool holds_open(pid_t pid, const fs::path& file) {
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(entry.path(), link_ec) == file) return true;
    }
    return false;
  }

  // Runs each argument list as its own driver, all at once. The runs are
  // held at the lock of `record_file` until each of them waits for it (or
  // has ended without needing it), so every one has read its copy of the
  // shared files before any of them changes one; then they race for the
  // lock.
  std::vector<Finished> run_together(const std::vector<std::vector<std::string>>& runs,
                                     const fs::path& record_file) {
    fs::path lock_path = record_file;
    lock_path += ".lock";
    fs::create_directories(lock_path.parent_path());
    unique_fd held(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_TRUE(held.valid());
    EXPECT_EQ(::flock(held.get(), LOCK_EX), 0);

    std::vector<Started> started;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      started.push_back(start(runs[i], static_cast<int>(i)));
    }
    const bool all_waiting = eventually(
        [&] {
          for (const Started& run : started) {
            if (run.pid < 0 || holds_open(run.pid, lock_path)) continue;
            auto info = read_process(run.pid);
            if (info && !info->zombie()) return false;
          }
          return true;
        },
        std::chrono::minutes(3));
    EXPECT_TRUE(all_waiting) << "not every run reached the lock";
    held.reset();

    std::vector<Finished> finished;
    for (std::size_t i = 0; i < started.size(); ++i) {
      finished.push_back(finish(started[i], static_cast<int>(i)));
    }
    return finished;
  }

  Database sessions_database() {
    auto db = decode_database(read_file(sessions_file()));
    EXPECT_TRUE(db.ok());
    return db.ok() ? *db : Database{};
  }

  // The id in an "ok {...}" reply of a space or a session.
  static std::string reply_id(const Finished& run) {
    const std::string reply = run.reply();
    if (!reply.starts_with("ok ")) return "";
    auto value = json::parse(reply.substr(3));
    if (!value.ok() || !value->is_object()) return "";
    const json::Value* id = value->find("id");
    return id && id->is_string() ? id->text() : "";
  }

  TempDir dir;
};

TEST_F(ProcessesOnOneHome, ProjectsAddedAtOnceAreAllKeptEachWithItsOwnId) {
  std::vector<std::vector<std::string>> runs;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path project = home() / ("project-" + std::to_string(i));
    fs::create_directories(project);
    runs.push_back({"spaces_add", R"({"path":)" + quoted(project) + "}"});
  }
  const std::vector<Finished> finished = run_together(runs, sessions_file());

  std::set<std::string> ids;
  for (const Finished& run : finished) {
    EXPECT_EQ(run.status, 0) << run.out;
    ids.insert(reply_id(run));
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRuns)) << "an id was given twice";
  const Database db = sessions_database();
  EXPECT_EQ(db.next_id, static_cast<std::uint64_t>(kRuns + 1));
  std::set<std::string> kept;
  std::set<std::string> paths;
  for (const auto& [id, space] : db.spaces) {
    kept.insert(id);
    paths.insert(space.path);
  }
  EXPECT_EQ(kept, ids);
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kRuns));
}

TEST_F(ProcessesOnOneHome, SessionsCreatedAndRemovedAtOnceLoseNothing) {
  const fs::path project = home() / "project";
  fs::create_directories(project);
  const std::string create =
      R"({"spaceId":"space-1","agent":"codex","cwd":)" + quoted(project) + "}";
  // The project and the sessions the removals take away.
  std::vector<std::string> setup = {"spaces_add", R"({"path":)" + quoted(project) + "}"};
  for (int i = 0; i < 3; ++i) {
    setup.push_back("sessions_create");
    setup.push_back(create);
  }
  ASSERT_EQ(run_together({setup}, sessions_file())[0].status, 0);
  const Database before = sessions_database();
  ASSERT_EQ(before.sessions.size(), 3u);  // session-2 .. session-4

  // Creations, two removals of one session each, and two removals of the
  // same session, all at once.
  std::vector<std::vector<std::string>> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back({"sessions_create", create});
  for (const char* id : {"session-2", "session-3"}) {
    runs.push_back({"sessions_remove", std::string(R"({"recordId":")") + id + "\"}"});
  }
  for (int twice = 0; twice < 2; ++twice) {
    runs.push_back({"sessions_remove", R"({"recordId":"session-4"})"});
  }
  const std::vector<Finished> finished = run_together(runs, sessions_file());

  std::set<std::string> created;
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(finished[i].status, 0) << finished[i].out;
    created.insert(reply_id(finished[i]));
  }
  EXPECT_EQ(created.size(), static_cast<std::size_t>(kRuns)) << "an id was given twice";
  for (int i = kRuns; i < kRuns + 2; ++i) {
    EXPECT_EQ(finished[i].reply(), "ok null") << finished[i].out;
  }
  // Of the two removals of one session, one removes it; the other finds
  // the session's mark held by that removal until the record is gone, and
  // is refused without waiting, saying so.
  std::multiset<std::string> twice = {finished[kRuns + 2].reply(), finished[kRuns + 3].reply()};
  EXPECT_EQ(twice, (std::multiset<std::string>{
                       "error \"Another removal of this session is under way\"", "ok null"}));

  const Database db = sessions_database();
  std::set<std::string> kept;
  for (const auto& [id, session] : db.sessions) kept.insert(id);
  EXPECT_EQ(kept, created);
  EXPECT_EQ(db.next_id, before.next_id + kRuns);
  EXPECT_EQ(db.spaces, before.spaces);
}

TEST_F(ProcessesOnOneHome, SettingsSavedAtOnceKeepEveryRunsChange) {
  Settings base;
  base.setup_done = true;
  std::string text;
  write_settings_pretty(base, text, "  ");
  write_file(config() / "settings.json", text);

  // Each run sends the settings it read with one key of its own changed.
  const std::vector<std::function<void(Settings&)>> changes = {
      [](Settings& s) { s.roots = {"~/code"}; },
      [](Settings& s) { s.harness_path = "~/harness"; },
      [](Settings& s) { s.scan_interval_minutes = 42; },
      [](Settings& s) { s.notify.findings = false; },
      [](Settings& s) { s.notify.quota = false; },
      [](Settings& s) { s.notify.updates = false; },
      [](Settings& s) { s.theme = Theme::Dark; },
      [](Settings& s) { s.palette = Palette::Slate; },
      [](Settings& s) { s.fonts = Fonts::Inter; },
      [](Settings& s) { s.language = Language::En; },
  };
  Settings expected = base;
  std::vector<std::vector<std::string>> runs;
  for (const auto& change : changes) {
    Settings sent = base;
    change(sent);
    change(expected);
    std::string json;
    write_settings_compact(sent, json);
    runs.push_back({"save_settings", R"({"settings":)" + json + "}"});
  }
  const std::vector<Finished> finished = run_together(runs, config() / "settings.json");
  for (const Finished& run : finished) EXPECT_EQ(run.status, 0) << run.out;

  std::string stored;
  write_settings_pretty(expected, stored, "  ");
  EXPECT_EQ(read_file(config() / "settings.json"), stored);
}

TEST_F(ProcessesOnOneHome, FindingsValidatedAtOnceAreAllApproved) {
  // Each project's agent settings are a finding that can be validated.
  std::vector<std::string> ids;
  for (int i = 0; i < kRuns; ++i) {
    const std::string name = "p" + std::to_string(i);
    write_file(home() / "code" / name / ".claude" / "settings.json", "{\"model\":\"m\"}\n");
    ids.push_back("project:" + name + "|projectSettings|.claude/settings.json#settings");
  }
  fs::create_directories(home() / "harness");
  Settings settings;
  settings.setup_done = true;
  settings.velorin_code = true;
  settings.harness_path = (home() / "harness").string();
  settings.roots = {(home() / "code").string()};
  std::string text;
  write_settings_pretty(settings, text, "  ");
  write_file(config() / "settings.json", text);

  std::vector<std::vector<std::string>> runs;
  for (const std::string& id : ids) {
    runs.push_back({"--scan-first", "validate",
                    R"({"ids":[)" + json::encode_compact(id) + R"(],"note":"by a script"})"});
  }
  const std::vector<Finished> finished = run_together(runs, config() / "validations.json");
  for (const Finished& run : finished) {
    EXPECT_EQ(run.status, 0) << run.out;
  }

  auto approvals = decode_validations(read_file(config() / "validations.json"));
  ASSERT_TRUE(approvals.ok());
  std::set<std::string> approved;
  for (const auto& [id, approval] : *approvals) {
    approved.insert(id);
    EXPECT_EQ(approval.note, "by a script") << id;
  }
  EXPECT_EQ(approved, std::set<std::string>(ids.begin(), ids.end()));
}

}  // namespace
}  // namespace velorin
