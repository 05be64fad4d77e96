/*
 * Installs or updates one agent's tool and tells the page how it went. Both operations check their
 * preconditions, run a command, check the tool again and build the message from what is found
 * afterwards, not from the exit code alone. An error return means that no command was started and
 * no finishing event was sent. A command that failed still yields a ToolResult, with `ok` false.
 * Both end in `finish_run`, which stores the new status before it emits the event, so the page
 * hears of the outcome after the statuses are in place.
 */
#include "agents/tool_runs.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "agents/install_log.h"
#include "agents/output_cleaning.h"
#include "agents/tool_checks.h"
#include "agents/tools.h"
#include "agents/update_commands.h"
#include "agents/update_notices.h"
#include "base/i18n.h"
#include "base/json/json.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/login_path.h"
#include "platform/proc.h"

namespace velorin {
namespace {

// The command line as a log shows it: the program's name and its
// arguments, separated by single blanks.
std::string command_text(const ToolCommand& command) {
  std::string text = command.program;
  for (const std::string& arg : command.args) text += " " + arg;
  return text;
}

bool succeeded(const Result<RunOutput, RunError>& outcome) {
  // A command stopped by a signal has no code, and an empty optional does not equal 0, so it
  // counts as failed.
  return outcome && outcome->code == 0;
}

// Records the new status, publishes it and tells the page the outcome.
ToolResult finish_run(Shell& shell, AppState& state, const ToolRunOptions& options,
                      const ToolCheck& check, ToolResult result, std::string_view event) {
  const std::vector<ToolCheck> checks{check};
  notify_tool_updates(shell, state, checks, false);
  // No Snapshot means there was no host record to patch, so the caller's scan, if one was given,
  // has to supply it. The callback runs while the tool operation lock is still held, so it must
  // not wait for another install or update.
  if (!publish_tool_statuses(shell, state, checks) && options.scan_without_snapshot) {
    options.scan_without_snapshot();
  }
  (void)shell.emit(event, json::encode_compact(result));
  return result;
}

}  // namespace

std::filesystem::path tool_logs_folder(const AppState& state) {
  return state.config_folder() / "logs";
}

void emit_install_output(Shell& shell, Host host, const std::string& line) {
  (void)shell.emit("install-output", json::encode_compact(InstallLine{host, line}));
}

Result<ToolResult, std::string> run_tool_install(Shell& shell, AppState& state, Host host,
                                                 const ToolRunOptions& options) {
  // Held until the result is returned, so installs and updates that share this state run one after
  // another and the checks below are not upset by a second run.
  std::lock_guard run_lock(state.tool_operation_lock());
  const std::string label(host_label(host));

  // Looked up under the lock, so an install that was waiting sees the tool its predecessor has
  // just put in place.
  if (auto found = find_tool(tool_command(host), state.home())) {
    return Err{translate("{} is already installed at {}.", label, path_text(*found))};
  }
  auto command = installer_command(host);
  if (!command) return Err{std::move(command.error())};
  auto path = tool_path(command->program);
  if (!path)
    return Err{translate("Velorin could not build the installer's PATH: {}", path.error())};

  // The callback gets each line as the installer prints it. Lines with nothing visible are
  // dropped, so they send no event.
  const auto outcome =
      run_streaming_with_timeout(command->program, command->args, {{"PATH", lossy_utf8(*path)}},
                                 options.timeout, [&shell, host](const std::string& line) {
                                   if (auto shown = shown_output_line(line))
                                     emit_install_output(shell, host, *shown);
                                 });
  bool ok = succeeded(outcome);

  // Checked after a failure too, because the result and the page need the tool's real state,
  // whatever the installer left behind.
  ToolCheck check = check_tool(host, state.home());
  std::string message;
  // Exit code 0 is not enough: without an executable to be found the run is turned into a failure,
  // which also adds the hint about the log below.
  if (!ok) {
    message = translate("The installation did not finish.");
  } else if (!check.status.executable) {
    message = translate("The installer finished, but Velorin cannot find {}.", tool_command(host));
    ok = false;
  } else if (check.status.version) {
    message = translate("{} {} is installed.", label, *check.status.version);
  } else {
    message = translate("{} is installed.", label);
  }

  // The command line of the log is the one the user was shown.
  std::optional<std::string> log_path;
  // An install is logged whether it succeeded or not. A log that cannot be written changes the
  // message but not `ok`.
  auto log = write_tool_log(tool_logs_folder(state), ToolAction::Install, host,
                            installer_text(host), outcome);
  if (!log) {
    message = translate("{} Velorin could not write the log file: {}", message, log.error());
  } else {
    log_path = path_text(*log);
    if (!ok) message = translate("{} The details are in the log file.", message);
  }

  ToolResult result{host, ok, std::move(message), std::move(log_path), check.status};
  return finish_run(shell, state, options, check, std::move(result), "install-finished");
}

Result<ToolResult, std::string> run_tool_update(Shell& shell, AppState& state, Host host,
                                                const ToolRunOptions& options) {
  std::lock_guard run_lock(state.tool_operation_lock());
  const std::string label(host_label(host));

  // Kept from before the run, since its version is compared with the new one to tell an update
  // from a run that changed nothing.
  const ToolDetection before = detect_tool(host, state.home());
  if (!before.executable) return Err{translate("{} is not installed on this machine.", label)};
  const auto command = update_command(host, before.install_method);
  if (!command) {
    return Err{translate("Velorin does not know how to update the {} installed at {}.", label,
                         path_text(*before.executable))};
  }
  // The tool updates itself through the executable just detected; a
  // package manager is searched like any tool.
  std::optional<std::filesystem::path> program;
  // Using the detected path means that the copy being updated is the one that was found, even if a
  // search by name would lead to another.
  if (command->program == tool_command(host)) {
    program = before.executable;
  } else {
    program = find_tool(command->program, state.home());
  }
  if (!program) {
    return Err{
        translate("Velorin cannot find {}, which it needs to update {}.", command->program, label)};
  }

  // A PATH that cannot be built becomes a RunError, so it takes the same way as a command that
  // would not start: it is logged and reported as an unfinished update.
  const auto outcome = [&]() -> Result<RunOutput, RunError> {
    auto path = tool_path(*program);
    if (!path) return Err{RunError{RunErrorKind::InvalidInput, 0, path.error()}};
    return run_with_timeout(program->native(), command->args, std::nullopt,
                            {{"PATH", lossy_utf8(*path)}}, options.timeout);
  }();
  bool ok = succeeded(outcome);

  ToolCheck check = check_tool(host, state.home());
  std::string message;
  std::optional<std::string> log_path;
  if (ok) {
    const std::optional<std::string>& now = check.status.version;
    if (!now) {
      message = translate("{} was updated.", label);
    } else if (before.version != now) {
      // Both sides are optional, so an unknown version before and 1.3.0 now count as a change,
      // just as 1.2.0 and 1.3.0 do.
      message = translate("{} is now {}.", label, *now);
    } else if (check.status.error) {
      // Without the latest version nothing tells that the unchanged one is
      // up to date: the update may have failed to reach its source too.
      ok = false;
      message =
          translate("{} is still at {}, and Velorin cannot tell whether that is the latest: {}",
                    label, *now, *check.status.error);
    } else {
      message = translate("{} is up to date at {}.", label, *now);
    }
  } else if (auto log = write_tool_log(tool_logs_folder(state), ToolAction::Update, host,
                                       command_text(*command), outcome);
             !log) {
    message = translate("The update did not finish, and Velorin could not write the log file: {}",
                        log.error());
  } else {
    message = translate("The update did not finish. The details are in the log file.");
    log_path = path_text(*log);
  }

  ToolResult result{host, ok, std::move(message), std::move(log_path), check.status};
  return finish_run(shell, state, options, check, std::move(result), "update-finished");
}

}  // namespace velorin
