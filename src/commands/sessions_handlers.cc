// The commands of spaces and sessions: the linked projects and their
// worktrees, the folder chooser, the agent sessions with their terminals,
// and the answer to the quit question.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "base/paths.h"
#include "commands/command_table.h"
#include "core/app_state.h"
#include "git/repository.h"
#include "git/worktrees.h"
#include "sessions/quit.h"
#include "sessions/session_removal.h"
#include "sessions/session_start.h"
#include "sessions/session_status.h"
#include "sessions/sessions_state.h"
#include "sessions/terminal.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// The sessions state, or an answer that the feature is not available (a
// context made without it).
std::shared_ptr<SessionsState> sessions_of(CommandContext& ctx, CommandCall& call) {
  // The call is already answered when the returned pointer is null, so a handler must then return
  // without answering again.
  if (!ctx.sessions) call.error("Spaces and sessions are not available");
  return ctx.sessions;
}

// The value of a job that can only succeed or fail. Result needs some type to hold, and null_reply
// turns this one into the JSON text null.
struct Nothing {};
std::string null_reply(const Nothing&) {
  return "null";
}
// Turns a Status, which has no value on success, into the Result that null_reply can serve. The
// error text is moved across unchanged.
Result<Nothing, std::string> nothing_or(Status<std::string> status) {
  if (!status) return Err{std::move(status.error())};
  return Nothing{};
}

// ----- quit -----

void sessions_confirm_exit(CommandContext& ctx, CommandCall& call) {
  // The argument is read before the sessions state is looked up, so a malformed call gets its
  // argument error even in a context without sessions. The other handlers here that take arguments
  // keep the same order.
  bool confirm = false;
  if (!read(call, confirm, call.arguments().boolean("confirm"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  if (auto answered = confirm_quit(confirm, ctx.shell, state); !answered) {
    return call.error(answered.error());
  }
  call.ok_null();
}

// ----- spaces -----

void spaces_list(CommandContext& ctx, CommandCall& call) {
  auto state = sessions_of(ctx, call);
  if (!state) return;
  // One lock spans following the file, the error check and building the views, so no other holder
  // of the lock can change the store between these steps.
  std::lock_guard guard(state->store->lock);
  follow_sessions_file(state->store->store);
  if (auto error = store_error(state->store->store)) return call.error(*error);
  call.ok_value(space_views(state->store->store));
}

// Links a project in two locked steps with the git check between them. Only the check's result is
// carried over; nothing read from the store in the first step is reused in the second.
void spaces_add(CommandContext& ctx, CommandCall& call) {
  std::string text;
  if (!read(call, text, call.arguments().path("path"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  // "~" leads to the home folder, as in the settings' folders.
  const fs::path path = expand_home(text, ctx.state.home());
  answer_blocking(
      ctx, call, "Cannot add project: {}",
      [state, path]() -> Result<SpaceView, std::string> {
        {
          // An unusable sessions file is refused here, before git is started for a project that
          // could not be recorded anyway. The inner block ends the lock.
          std::lock_guard guard(state->store->lock);
          follow_sessions_file(state->store->store);
          if (auto error = state->store->store.load_error) return Err{*error};
        }
        // git runs without the store lock.
        auto folder = check_git_folder(path);
        // Returning here leaves the store without a new record, as nothing has been written yet.
        if (!folder) return Err{folder.error()};
        // The store may have changed while git ran, so the record is made from its present state
        // under a fresh lock.
        std::lock_guard guard(state->store->lock);
        return create_space_record(state->store->store, *folder);
      },
      compact<SpaceView>);
}

void spaces_remove(CommandContext& ctx, CommandCall& call) {
  std::string space_id;
  if (!read(call, space_id, call.arguments().text("spaceId"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  // The job captures the shared pointer by value, which keeps the sessions state alive until the
  // job has ended, even if the context drops its own.
  answer_blocking(
      ctx, call, "Cannot unlink project: {}",
      [state, space_id] {
        std::lock_guard guard(state->store->lock);
        return nothing_or(unlink_space(state->store->store, space_id));
      },
      null_reply);
}

void spaces_worktrees(CommandContext& ctx, CommandCall& call) {
  std::string space_id;
  if (!read(call, space_id, call.arguments().text("spaceId"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  answer_blocking(
      ctx, call, "Cannot list existing worktrees: {}",
      [state, space_id]() -> Result<std::vector<Worktree>, std::string> {
        // Filled under the lock and used after it. The copy matters, because the space's record
        // may be changed or removed once the lock is released.
        fs::path common;
        {
          std::lock_guard guard(state->store->lock);
          SessionStore& store = state->store->store;
          follow_sessions_file(store);
          if (auto error = store_error(store)) return Err{*error};
          // The id comes from the page and may name a space unlinked since, so a miss is an
          // ordinary error and the iterator is tested before use.
          auto space = store.db.spaces.find(space_id);
          if (space == store.db.spaces.end()) return Err{translate("Project no longer exists")};
          // A space without a common folder is one that was linked as a plain folder. It gets its
          // own message, so that it is not mistaken for a repository with an empty list.
          if (!space->second.common_dir) {
            return Err{translate(
                "This project is a plain folder, not a Git repository, so it has no worktrees.")};
          }
          common = *space->second.common_dir;
        }
        // Runs after the inner block has released the store lock, so other commands can use the
        // store while the worktrees are listed.
        return space_worktrees(common);
      },
      compact<std::vector<Worktree>>);
}

void pick_folder(CommandContext& ctx, CommandCall& call) {
  std::optional<std::string> title;
  if (!read(call, title, call.arguments().optional_text("title"))) return;
  // The job needs only the shell, so it captures this pointer and not the context. The shell must
  // outlive the job.
  Shell* shell = &ctx.shell;
  answer_blocking(
      ctx, call, "Cannot open the folder chooser: {}",
      [shell, title]() -> Result<std::optional<std::string>, std::string> {
        // The chooser reports failure through this text and not through its return value. An empty
        // result with no error text is therefore passed on as a success without a folder.
        std::string error;
        auto chosen = shell->pick_folder(title ? *title : translate("Choose a folder"), error);
        if (!error.empty()) {
          return Err{translate("Cannot use the selected local folder: {}", error)};
        }
        return chosen;
      },
      compact<std::optional<std::string>>);
}

// ----- session records -----

void sessions_snapshot(CommandContext& ctx, CommandCall& call) {
  auto state = sessions_of(ctx, call);
  if (!state) return;
  answer_blocking(
      ctx, call, "Cannot read session statuses: {}",
      [state]() -> Result<std::vector<SessionView>, std::string> {
        std::lock_guard guard(state->store->lock);
        follow_sessions_file(state->store->store);
        // Only a file that cannot be used leaves nothing to show. After a
        // failed save the sessions are what the file holds, and the error
        // is the spaces list's, until a later save or status pass clears it.
        if (auto error = state->store->store.load_error) return Err{*error};
        return session_views(state->store->store);
      },
      compact<std::vector<SessionView>>);
}

// Reads four arguments in turn, and the first that fails answers the call and ends the command, so
// no job starts with half of them. The agent's initial value is only a placeholder until its read
// succeeds.
void sessions_create(CommandContext& ctx, CommandCall& call) {
  const Arguments args = call.arguments();
  std::string space_id;
  std::string cwd;
  Host agent{};
  std::optional<std::string> prompt;
  if (!read(call, space_id, args.text("spaceId"))) return;
  if (!read(call, cwd, args.path("cwd"))) return;
  if (!read(call, agent, args.host("agent"))) return;
  if (!read(call, prompt, args.optional_text("prompt"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  answer_blocking(
      ctx, call, "Cannot create session record: {}",
      [state, space_id, cwd, agent, prompt] {
        // No lock is taken here: create_session_record receives the store together with its lock.
        // The folder rule is passed in as a function, which gets the space's common folder, the
        // space's path and the requested folder.
        return create_session_record(*state->store, space_id, cwd, agent, prompt,
                                     [](const std::optional<fs::path>& common_dir,
                                        const fs::path& space_path, const fs::path& requested) {
                                       return session_folder(common_dir, space_path, requested);
                                     });
      },
      compact<SessionView>);
}

void sessions_remove(CommandContext& ctx, CommandCall& call) {
  std::string record_id;
  if (!read(call, record_id, call.arguments().text("recordId"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  answer_blocking(
      ctx, call, "Cannot remove session record: {}",
      [state, record_id] { return nothing_or(remove_session(*state, record_id)); }, null_reply);
}

// ----- terminals -----

std::string connection_reply(const std::string& id) {
  // The id goes through the JSON encoder, which adds the quotes and escapes what needs it. An id
  // of t1 gives {"id":"t1","windowsBuild":null}. The second member is a fixed null in this reply.
  return "{\"id\":" + json::encode_compact(id) + ",\"windowsBuild\":null}";
}

// Starts a session's terminal and answers with the id of its connection, which the input, resize,
// acknowledge and stop commands then expect as "connectionId". The output does not come in the
// reply but through the channel named by the call.
void sessions_start(CommandContext& ctx, CommandCall& call) {
  const Arguments args = call.arguments();
  std::string record_id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::uint64_t channel = 0;
  if (!read(call, record_id, args.text("recordId"))) return;
  if (!read(call, cols, args.count("cols"))) return;
  if (!read(call, rows, args.count("rows"))) return;
  // The channel is read from the call itself, not from the plain arguments like the values around
  // it.
  if (!read(call, channel, call.channel("onEvent"))) return;
  // The page acknowledges the output it has taken (sessions_ack) and the
  // output waits for it; other receivers take it as it comes.
  bool paced = false;
  if (!read(call, paced, args.optional_boolean("paced"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  // Made before the job is queued and copied into it, so the job needs no reference to the
  // context.
  TerminalEventSink events = shell_channel_sink(ctx.shell, channel);
  answer_blocking(
      ctx, call, "Session terminal startup task failed: {}",
      [state, record_id, cols, rows, events, paced] {
        return start_session(*state, record_id, cols, rows, events, system_process_ops(), paced);
      },
      connection_reply);
}

void sessions_input(CommandContext& ctx, CommandCall& call) {
  const Arguments args = call.arguments();
  std::string connection;
  std::string data;
  if (!read(call, connection, args.text("connectionId"))) return;
  if (!read(call, data, args.text("data"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  // The lookup happens before a job is queued, so an unknown connection is answered at once and
  // costs no worker. The job then holds its own copy of the handle and does not look the id up
  // again.
  auto terminal = find_terminal(*state->terminals, connection);
  if (!terminal) return call.error(terminal.error());
  answer_blocking(
      ctx, call, "Terminal input task failed: {}",
      [terminal = *terminal, data] { return nothing_or(write_terminal_input(*terminal, data)); },
      null_reply);
}

void sessions_resize(CommandContext& ctx, CommandCall& call) {
  const Arguments args = call.arguments();
  std::string connection;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  if (!read(call, connection, args.text("connectionId"))) return;
  if (!read(call, cols, args.count("cols"))) return;
  if (!read(call, rows, args.count("rows"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  // Checked before the lookup, so a bad size is reported as such even when the connection is
  // unknown too.
  if (auto sized = check_terminal_size(cols, rows); !sized) return call.error(sized.error());
  auto terminal = find_terminal(*state->terminals, connection);
  if (!terminal) return call.error(terminal.error());
  answer_blocking(
      ctx, call, "Terminal resize task failed: {}",
      [terminal = *terminal, cols, rows] {
        // Rows come first here, while check_terminal_size takes the columns first. Both are 16-bit
        // numbers, so the compiler would not notice a swap: 80 columns by 24 rows must be passed
        // as 24, 80.
        return nothing_or(resize_terminal(*terminal, rows, cols));
      },
      null_reply);
}

// The page's emulator has taken `bytes` more of a paced terminal's output.
// Never blocks; an acknowledgement for a terminal that is gone changes
// nothing.
void sessions_ack(CommandContext& ctx, CommandCall& call) {
  const Arguments args = call.arguments();
  std::string connection;
  std::uint64_t bytes = 0;
  if (!read(call, connection, args.text("connectionId"))) return;
  // Read as a 64-bit count, unlike the 16-bit sizes of a terminal, since this number measures
  // output.
  if (!read(call, bytes, args.large_count("bytes"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  if (auto terminal = find_terminal(*state->terminals, connection)) {
    // The first star opens the lookup's result and the second follows the handle to the terminal.
    acknowledge_terminal_output(**terminal, bytes);
  }
  call.ok_null();
}

void sessions_stop(CommandContext& ctx, CommandCall& call) {
  std::string connection;
  if (!read(call, connection, call.arguments().text("connectionId"))) return;
  auto state = sessions_of(ctx, call);
  if (!state) return;
  // The id is resolved inside the job by stop_terminal, not up front as for input and resize, so
  // an error about the connection also arrives through the job's reply.
  answer_blocking(
      ctx, call, "Terminal shutdown task failed: {}",
      [state, connection] { return nothing_or(stop_terminal(*state->terminals, connection)); },
      null_reply);
}

// The handlers sit in an unnamed namespace, so this table is their only way out of it: one without
// a row here cannot be called from elsewhere.
constexpr CommandRow kSessionsRows[] = {
    {"sessions_confirm_exit", CommandKind::Direct, sessions_confirm_exit},
    {"spaces_list", CommandKind::Task, spaces_list},
    {"spaces_add", CommandKind::Blocking, spaces_add},
    {"spaces_remove", CommandKind::Blocking, spaces_remove},
    {"spaces_worktrees", CommandKind::Blocking, spaces_worktrees},
    {"pick_folder", CommandKind::Blocking, pick_folder},
    {"sessions_snapshot", CommandKind::Blocking, sessions_snapshot},
    {"sessions_create", CommandKind::Blocking, sessions_create},
    {"sessions_start", CommandKind::Blocking, sessions_start},
    {"sessions_input", CommandKind::Blocking, sessions_input},
    {"sessions_resize", CommandKind::Blocking, sessions_resize},
    {"sessions_ack", CommandKind::Direct, sessions_ack},
    // Its wait for the terminal's end runs on a blocking worker.
    {"sessions_stop", CommandKind::Task, sessions_stop},
    {"sessions_remove", CommandKind::Blocking, sessions_remove},
};

}  // namespace

std::span<const CommandRow> sessions_command_rows() {
  // Converts the array to a view without copying. The rows are constants with static lifetime, so
  // the view stays valid for the whole run.
  return kSessionsRows;
}

}  // namespace velorin
