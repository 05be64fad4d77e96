/*
 * Turns the outcome of one tool run into a text file in a log folder. A single time value feeds
 * both the file name and the header inside, so the two agree. The name is first claimed with an
 * empty file, then the full text is written to the same path, and the claim is removed if that
 * write fails. A run that never started is logged as well, with its error in place of the exit
 * code and outputs.
 */
#include "agents/install_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "agents/output_cleaning.h"
#include "base/os_error.h"
#include "base/text.h"
#include "platform/atomic_write.h"

namespace velorin {
namespace {

// Names tried for one second's log before giving up: far more runs than
// one second can hold.
constexpr int kMaxSameSecondLogs = 1000;

std::tm local_time(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // When the local conversion fails the fields are filled in as UTC, so the log name and header
  // still get a usable time.
  if (::localtime_r(&seconds, &local) == nullptr) ::gmtime_r(&seconds, &local);
  return local;
}

std::string exit_code_text(const RunOutput& output) {
  // A missing code is kept apart from code 0, so a killed command cannot read as a success.
  if (!output.code) return "none (stopped by a signal)";
  return std::to_string(*output.code);
}

}  // namespace

std::string_view tool_action_name(ToolAction action) {
  return action == ToolAction::Install ? "install" : "update";
}

std::string local_rfc3339(std::chrono::system_clock::time_point time) {
  return rfc3339_text(
      time, {.offset = std::chrono::seconds(local_time(time).tm_gmtoff), .utc_as_z = false});
}

std::string log_name_time(std::chrono::system_clock::time_point time) {
  const std::tm local = local_time(time);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

std::string tool_log_text(ToolAction action, Host host, std::string_view command,
                          const Result<RunOutput, RunError>& outcome,
                          std::chrono::system_clock::time_point time) {
  std::string text = std::string(host_label(host)) + " " + std::string(tool_action_name(action)) +
                     ", " + local_rfc3339(time) + "\nCommand: " + std::string(command) + "\n";
  if (!outcome) {
    text += "The command could not run: " + outcome.error().message() + "\n";
    return text;
  }
  text += "Exit code: " + exit_code_text(*outcome) + "\n\n--- stdout ---\n";
  text += trim_end_unicode(outcome->stdout_text);
  text += "\n\n--- stderr ---\n";
  text += trim_end_unicode(outcome->stderr_text);
  text += "\n";
  return text;
}

Result<std::filesystem::path, std::string> write_tool_log(
    const std::filesystem::path& folder, ToolAction action, Host host, std::string_view command,
    const Result<RunOutput, RunError>& outcome) {
  return write_tool_log_at(folder, action, host, command, outcome,
                           std::chrono::system_clock::now());
}

Result<std::filesystem::path, std::string> write_tool_log_at(
    const std::filesystem::path& folder, ToolAction action, Host host, std::string_view command,
    const Result<RunOutput, RunError>& outcome, std::chrono::system_clock::time_point time) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A folder that already exists leaves `ec` clear, so only a real failure ends here.
  if (ec) return Err{os_error_text(ec.value())};

  const std::string stem = std::string(tool_action_name(action)) + "-" +
                           std::string(json::enum_name(host)) + "-" + log_name_time(time);
  // The name is claimed by creating the file exclusively, so that a log
  // written in the same second, by this process or another, keeps its own.
  std::filesystem::path path;
  // The first try has no suffix, the second ends in "-2.log", the third in "-3.log". After 1000
  // taken names the caller gets the system's text for EEXIST.
  for (int n = 1;; ++n) {
    if (n > kMaxSameSecondLogs) return Err{os_error_text(EEXIST)};
    path = folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".log");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    // Only a taken name is worth another try. Another error, such as a folder without write
    // permission, would meet the next name too.
    if (errno != EEXIST) return Err{os_error_text(errno)};
  }
  // `path` already exists as the empty claimed file. On failure it is unlinked, so no empty log
  // stays behind to look like a real one.
  if (auto written = write_atomically(path, tool_log_text(action, host, command, outcome, time));
      !written) {
    ::unlink(path.c_str());
    return Err{written.error().message()};
  }
  return path;
}

}  // namespace velorin
