#pragma once

// The log file of a tool installation or update: what ran and what it
// printed, kept in the config folder's "logs" folder so that a failed run
// can be explained. Named "{action}-{host}-{local time}.log"; a second log
// of the same action and host within the same second gets "-2" (then "-3"
// and so on) before ".log", so no log ever replaces another.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/proc.h"
#include "records/host.h"

namespace velorin {

enum class ToolAction { Install, Update };

// "install" or "update".
std::string_view tool_action_name(ToolAction action);

// A local time as RFC 3339 in whole seconds with its numeric UTC offset
// ("2025-01-31T09:15:00+01:00"), and as a log name's "%Y%m%d-%H%M%S".
std::string local_rfc3339(std::chrono::system_clock::time_point time);
std::string log_name_time(std::chrono::system_clock::time_point time);

// The whole text of a log: the header ("Codex update, {local time}"), the
// command line, then either why the command could not run or its exit code
// and both outputs without their trailing white space.
std::string tool_log_text(ToolAction action, Host host, std::string_view command,
                          const Result<RunOutput, RunError>& outcome,
                          std::chrono::system_clock::time_point time);

// Writes the log of a run into `folder` (created when missing) and returns
// its path, or the system's error text. The local time is taken once, here.
Result<std::filesystem::path, std::string> write_tool_log(
    const std::filesystem::path& folder, ToolAction action, Host host, std::string_view command,
    const Result<RunOutput, RunError>& outcome);

// The same at a given time.
Result<std::filesystem::path, std::string> write_tool_log_at(
    const std::filesystem::path& folder, ToolAction action, Host host, std::string_view command,
    const Result<RunOutput, RunError>& outcome, std::chrono::system_clock::time_point time);

}  // namespace velorin
