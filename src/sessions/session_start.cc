/*
 * Carries a session from its stored record to an agent running in a terminal. start_session works
 * in three short sections under the store lock: it checks and copies the record, later writes it
 * as started and enters the live entry, and last fills in the connection id or rolls back. Between
 * them, without the lock, it builds the command with the helpers above it, takes the session's
 * mark and starts the terminal. The id stays in the store's `changing` set from the first section
 * until the outcome is known, so a second start in this process is refused meanwhile.
 */
#include "sessions/session_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <utility>

#include "base/i18n.h"
#include "base/os_error.h"
#include "git/worktrees.h"
#include "platform/child_setup.h"
#include "platform/file_kind.h"
#include "platform/folders.h"
#include "platform/login_path.h"
#include "sessions/resume_check.h"
#include "sessions/session_runner_mark.h"
#include "sessions/session_status.h"

namespace velorin {
namespace fs = std::filesystem;

namespace {

// Atomic because status files are prepared without the store lock: two sessions starting at once
// must not draw the same number.
std::atomic<std::uint64_t> g_status_counter{0};

// The executable name that find_tool searches for, kept apart from host_label's text, which goes
// into messages.
const char* agent_tool(Host agent) {
  switch (agent) {
    case Host::Claude:
      return "claude";
    case Host::Codex:
      return "codex";
    case Host::Omp:
      return "omp";
  }
  return "";
}

}  // namespace

// Resuming returns from inside the switch, so the prompt at the end is reached only by a first
// start. Inputs an agent has no use for are ignored: a new session id matters to Claude alone, an
// extension to OMP alone. For example, OMP with extension /r/omp-status.ts and resume id s1 gives
// -e /r/omp-status.ts --resume s1.
std::vector<std::string> agent_command_args(Host agent, const std::optional<std::string>& resume_id,
                                            const std::optional<std::string>& new_session_id,
                                            const std::optional<std::string>& prompt,
                                            const std::optional<fs::path>& extension) {
  std::vector<std::string> args;
  switch (agent) {
    case Host::Claude:
      if (resume_id) return {"--resume", *resume_id};
      if (new_session_id) {
        args.push_back("--session-id");
        args.push_back(*new_session_id);
      }
      break;
    case Host::Codex:
      if (resume_id) return {"resume", *resume_id};
      break;
    case Host::Omp:
      if (extension) {
        args.push_back("-e");
        args.push_back(extension->string());
      }
      if (resume_id) {
        args.push_back("--resume");
        args.push_back(*resume_id);
        return args;
      }
      break;
  }
  if (prompt) {
    // Ends the options, so that a prompt beginning with a dash, such as "-v is broken", is taken
    // as text and not as a flag.
    args.push_back("--");
    args.push_back(*prompt);
  }
  return args;
}

void set_command_env(PtyCommand& command, std::string_view name, std::string_view value) {
  // The "=" is part of the prefix, so setting PATH removes "PATH=/bin" but leaves "PATH_X=1"
  // alone.
  const std::string prefix = std::string(name) + "=";
  std::erase_if(command.env, [&](const std::string& entry) { return entry.starts_with(prefix); });
  command.env.push_back(prefix + std::string(value));
}

PtyCommand terminal_environment(const fs::path& program) {
  PtyCommand command;
  command.program = program;
  command.env = child_environment({{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}});
  return command;
}

std::string new_uuid() {
  // The engine is seeded once, on the first call, and shared by all threads; the mutex covers only
  // the two draws from it, as the bytes and the text are local.
  static std::mutex mutex;
  static std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  unsigned char bytes[16];
  {
    std::lock_guard guard(mutex);
    for (int i = 0; i < 16; i += 8) {
      std::uint64_t word = engine();
      for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
  }
  // Only the marked bits are overwritten, the rest stay random: 0xab in byte 6 becomes 0x4b, and
  // 0xff in byte 8 becomes 0xbf. The third group therefore starts with 4 and the fourth with 8, 9,
  // a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

Result<StatusReporting, std::string> prepare_status_reporting(const SessionsState& state) {
  if (!state.resource_folder) {
    return Err{translate("Cannot locate OMP status extension: {}", state.resource_folder.error())};
  }
  StatusReporting reporting;
  reporting.extension = *state.resource_folder / "resources" / "omp-status.ts";
  if (!is_file_following_links(reporting.extension)) {
    return Err{translate("OMP status extension is missing: {}", reporting.extension)};
  }
  std::error_code ec;
  fs::create_directories(state.status_folder, ec);
  if (ec) {
    return Err{translate("Cannot prepare session status folder: {}", os_error_text(ec.value()))};
  }
  const std::uint64_t number = g_status_counter.fetch_add(1);
  reporting.status_file =
      state.status_folder / (std::to_string(::getpid()) + "-" + std::to_string(number) + ".json");
  // Process ids are reused, so an earlier process may have left a file of this name, and its
  // report would be read as this session's. No such file is the normal case. errno is copied at
  // once, since building the message may change it.
  if (::unlink(reporting.status_file.c_str()) != 0 && errno != ENOENT) {
    const int code = errno;
    return Err{translate("Cannot reset session status {}: {}", reporting.status_file,
                         os_error_text(code))};
  }
  return reporting;
}

void restore_session_record(SessionRecord& record, std::optional<std::string> prompt,
                            bool created_session_id) {
  record.started = false;
  record.prompt = std::move(prompt);
  // Only an id that the failed start made up itself is dropped; one the record already had stays.
  if (created_session_id) record.session_id.reset();
}

Result<std::string, std::string> start_session(SessionsState& state, std::string_view record_id,
                                               std::uint32_t columns, std::uint32_t rows,
                                               TerminalEventSink events, ProcessOps process_ops,
                                               bool paced) {
  {
    std::lock_guard guard(state.quit->lock);
    if (state.quit->phase != QuitPhase::Idle) {
      return Err{translate("Velorin has a pending quit request")};
    }
  }
  if (state.before_start) {
    if (auto allowed = state.before_start(); !allowed) return Err{allowed.error()};
  }

  const std::string id(record_id);
  SharedSessionStore& shared = *state.store;
  TerminalRequest request;
  bool was_started = false;
  std::optional<std::string> prompt_aside;
  bool created_id = false;
  std::optional<std::string> uuid;
  std::optional<fs::path> status_file;
  SessionRecord record;
  SpaceRecord space;
  {
    std::lock_guard guard(shared.lock);
    SessionStore& store = shared.store;
    // Rereads the file if its stamp changed, so that a record another process added or removed is
    // judged as it is now.
    follow_sessions_file(store);
    if (auto error = store_error(store)) return Err{*error};
    if (store.changing.contains(id) || store.running.contains(id)) {
      return Err{translate("This session is already running or changing state")};
    }
    auto found = store.db.sessions.find(id);
    if (found == store.db.sessions.end()) return Err{translate("Session no longer exists")};
    auto found_space = store.db.spaces.find(found->second.space_id);
    if (found_space == store.db.spaces.end()) {
      return Err{translate("The session's project no longer exists")};
    }
    // Copies, not references: the store's maps can be replaced by a reread of the file while the
    // lock is let go below.
    record = found->second;
    space = found_space->second;
    // Held as changing while git and the tool search run without the lock.
    store.changing.insert(id);
  }
  // Takes the store lock itself, so it may be called only while the lock is not held; `fail`
  // further down does the same job inside the locked section.
  auto unmark = [&shared, &id] {
    std::lock_guard guard(shared.lock);
    shared.store.changing.erase(id);
  };

  // The slow part (git, the login shell's tool search) runs without the
  // store lock, so the page's answers and the status thread go on.
  auto prepared = [&]() -> Status<std::string> {
    auto folder = session_folder(space.common_dir, fs::path(space.path), fs::path(record.cwd));
    if (!folder) return Err{folder.error()};

    was_started = record.started;
    std::optional<std::string> resume_id;
    std::optional<std::string> prompt;
    if (was_started) {
      auto resume = check_resume(record);
      if (!resume) return Err{resume.error()};
      resume_id = *resume;
    } else {
      prompt = record.prompt;
    }

    auto home = home_folder();
    if (!home) return Err{translate("Cannot locate home folder to find the agent")};
    const std::string name(host_label(record.agent));
    auto program = find_tool(agent_tool(record.agent), *home);
    if (!program) {
      return Err{translate(
          "Cannot find {}. Install it from the Agents page, or make sure it is on PATH.", name)};
    }

    std::optional<StatusReporting> reporting;
    if (record.agent == Host::Omp) {
      auto made = prepare_status_reporting(state);
      if (!made) return Err{made.error()};
      reporting = std::move(*made);
    } else if (record.agent == Host::Claude && !was_started) {
      // Claude is told its id up front, which later lets its transcript be looked up by that id.
      // Codex's id is learned from its transcript and OMP's from its status file, so neither gets
      // one here.
      uuid = new_uuid();
    }
    status_file = reporting ? std::optional<fs::path>(reporting->status_file) : std::nullopt;

    request.command = terminal_environment(*program);
    request.command.cwd = *folder;
    request.command.args = agent_command_args(
        record.agent, resume_id, uuid, prompt,
        reporting ? std::optional<fs::path>(reporting->extension) : std::nullopt);
    auto path = tool_path(*program);
    if (!path) {
      return Err{translate("Cannot prepare {} executable PATH: {}", name, path.error())};
    }
    // Replaces the PATH that terminal_environment copied from this process, so the agent sees a
    // single entry.
    set_command_env(request.command, "PATH", *path);
    if (reporting) {
      set_command_env(request.command, "VELORIN_STATUS_FILE", reporting->status_file.string());
    }
    request.name = name;
    return {};
  };
  if (auto ready = prepared(); !ready) {
    unmark();
    return Err{ready.error()};
  }
  request.process_ops = std::move(process_ops);
  // Captures copies of the store handle and the id, as it runs when the session ends, which is
  // usually long after this function has returned.
  request.session_ended = [store = state.store, id] { remove_status_file(*store, id); };

  // While this process runs the session it holds the session's mark, which
  // another process's removal of the record respects; another process that
  // runs it already holds it. Taken without the store lock: a mark whose
  // file had to be made anew makes the start wait a moment.
  auto mark = take_session_runner_mark(shared.store.file, id, MarkUse::Run);
  if (!mark) {
    unmark();
    return Err{mark.error()};
  }
  {
    std::lock_guard guard(shared.lock);
    SessionStore& store = shared.store;
    auto fail = [&](std::string message) -> Result<std::string, std::string> {
      store.changing.erase(id);
      return Err{std::move(message)};
    };
    // The record is checked under the file's lock with the mark held: a
    // removal in another process either finished before (the record is
    // gone) or cannot begin until this run ends. The first start is written
    // to the file as it is now, and must not have been started by another
    // process meanwhile.
    if (!was_started) {
      // Put aside before the change below clears the prompt in the store; the rollback needs both
      // values.
      prompt_aside = record.prompt;
      created_id = uuid.has_value();
    }
    auto checked = change_sessions_file(store, [&](Database& db) -> Status<std::string> {
      auto now = db.sessions.find(id);
      // The creation time is compared as well as the id, so a different session found under the
      // same id is not started in this one's place.
      if (now == db.sessions.end() || now->second.created_at != record.created_at) {
        return Err{translate("Session no longer exists")};
      }
      // A resume changes nothing in the record; it only needed to be found still there.
      if (was_started) return {};
      if (now->second.started) {
        return Err{translate("This session is already running or changing state")};
      }
      now->second.prompt.reset();
      now->second.started = true;
      if (uuid) now->second.session_id = *uuid;
      return {};
    });
    if (!checked) return fail(checked.error());
    LiveSession entry =
        new_live_session(record.agent, status_file, std::chrono::system_clock::now());
    // The live entry owns the mark from here on, so dropping the entry lets go of it. The entry
    // goes in before the terminal starts: an agent that exits at once then has an entry for
    // session_ended to take out.
    entry.runner_mark = std::move(*mark);
    note_session_run(shared.activity, id, {status_file, entry.state});
    store.running.insert_or_assign(id, std::move(entry));
  }

  request.paced = paced;
  // Called without the store lock: this blocks until the agent runs, and session_ended takes that
  // lock itself.
  auto started =
      start_terminal(state.terminals, std::move(request), columns, rows, std::move(events));

  std::lock_guard guard(shared.lock);
  SessionStore& store = shared.store;
  store.changing.erase(id);
  if (started) {
    // The agent may already have ended and its entry been removed; the connection id is then still
    // returned, but no entry is made again for it.
    if (auto entry = store.running.find(id); entry != store.running.end()) {
      entry->second.connection_id = *started;
    }
    return *started;
  }
  store.running.erase(id);
  note_session_end(shared.activity, id);
  std::string message = started.error();
  // A resumed record was not altered by this start, so there is nothing to put back.
  if (was_started) return Err{message};
  // The record is put back as it was before the start, in the file as it
  // is now; a record another process removed meanwhile stays removed.
  auto restored = change_sessions_file(store, [&](Database& db) -> Status<std::string> {
    if (auto kept = db.sessions.find(id); kept != db.sessions.end()) {
      restore_session_record(kept->second, prompt_aside, created_id);
    }
    return {};
  });
  if (!restored) message += "\n" + restored.error();
  return Err{message};
}

}  // namespace velorin
