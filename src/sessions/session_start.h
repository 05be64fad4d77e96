#pragma once

// Turning a stored session record into a running agent in a terminal: the
// agent's command line and environment, OMP's status reporting, and the
// start itself with its rollback when the terminal does not start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/host.h"
#include "records/sessions_db.h"
#include "sessions/sessions_state.h"
#include "sessions/terminal.h"

namespace velorin {

// The agent's arguments, each part only when its input is given:
//   claude: --resume ID | [--session-id NEW] [-- PROMPT]
//   codex:  resume ID   | [-- PROMPT]
//   omp:    [-e EXTENSION] then --resume ID | [-- PROMPT]
// A resumed session never passes its prompt.
std::vector<std::string> agent_command_args(Host agent, const std::optional<std::string>& resume_id,
                                            const std::optional<std::string>& new_session_id,
                                            const std::optional<std::string>& prompt,
                                            const std::optional<std::filesystem::path>& extension);

// The command for `program` with this process's whole environment, then
// TERM=xterm-256color and COLORTERM=truecolor (replacing inherited ones).
PtyCommand terminal_environment(const std::filesystem::path& program);

// Sets NAME to value in the command's environment, replacing any entry.
void set_command_env(PtyCommand& command, std::string_view name, std::string_view value);

// A random version 4 UUID in lower-case 8-4-4-4-12 form.
std::string new_uuid();

struct StatusReporting {
  std::filesystem::path extension;
  std::filesystem::path status_file;
};

// Finds the OMP status extension in the resource folder, creates the status
// folder and picks a fresh status file "<pid>-<n>.json" (n counts up from 0
// for the whole process), deleting any stale file of that name.
Result<StatusReporting, std::string> prepare_status_reporting(const SessionsState& state);

// Puts a record back as it was before a failed first start.
void restore_session_record(SessionRecord& record, std::optional<std::string> prompt,
                            bool created_session_id);

// Starts the session `record_id` in a terminal of that size sending its
// events to `events`; the connection id or a message. Blocks until the
// agent runs or the start failed. `process_ops` lists and signals the
// session's processes (tests hand in their own). `paced`: the receiver
// acknowledges the output, and the output waits for it.
Result<std::string, std::string> start_session(SessionsState& state, std::string_view record_id,
                                               std::uint32_t columns, std::uint32_t rows,
                                               TerminalEventSink events,
                                               ProcessOps process_ops = system_process_ops(),
                                               bool paced = false);

}  // namespace velorin
